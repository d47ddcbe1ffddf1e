/*
 * Derives totals and freshness from a live status record and converts it, with its optional
 * offload progress, to and from JSON. Writers fill an ordered object, so the order of the
 * assignments is the order of the keys in the output. Readers assign the same key names field by
 * field, and a key renamed on one side must be renamed on the other. Limits on progress values are
 * applied only by the full constructor, so records read from JSON or changed through their public
 * fields may lie outside them.
 */
#include "ZembKit/core/Telemetry/VidoREVLiveStatus.hpp"

#include <cmath>
#include <limits>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

namespace {

// Adds without the undefined behaviour of signed overflow. The maximum plus 1 stays at the
// maximum, and the minimum plus -1 stays at the minimum.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of a alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

double unitFraction(double value) {
    // NaN needs its own test: it fails every comparison, so it would otherwise fall through and be
    // returned. Infinities need none, as they land on 0 or 1 by sign.
    if (std::isnan(value) || value < 0)
        return 0;
    return value > 1 ? 1 : value;
}

}  // namespace

// In the initialisers the inner name is the parameter and the outer one the member. Only two
// values are adjusted: totalSteps of 0 becomes 1 and fractionCompleted of 1.5 becomes 1. stepIndex
// and the byte counts are stored as given, even when stepIndex exceeds totalSteps or
// allocatedBytes exceeds targetBytes.
VidoREVOffloadLiveProgress::VidoREVOffloadLiveProgress(
    TimePoint timestamp, bool isRunning, bool isCompletedSummary, std::int64_t stepIndex, std::int64_t totalSteps,
    double fractionCompleted, std::string phaseTitleEN, std::string phaseTitleTR, std::string detailEN,
    std::string detailTR, std::int64_t allocatedBytes, std::int64_t targetBytes,
    std::vector<std::string> frozenAppNames, std::string livePressure)
    : timestamp(timestamp),
      isRunning(isRunning),
      isCompletedSummary(isCompletedSummary),
      stepIndex(stepIndex),
      totalSteps(totalSteps < 1 ? 1 : totalSteps),
      fractionCompleted(unitFraction(fractionCompleted)),
      phaseTitleEN(std::move(phaseTitleEN)),
      phaseTitleTR(std::move(phaseTitleTR)),
      detailEN(std::move(detailEN)),
      detailTR(std::move(detailTR)),
      allocatedBytes(allocatedBytes),
      targetBytes(targetBytes),
      frozenAppNames(std::move(frozenAppNames)),
      livePressure(std::move(livePressure)) {}

bool VidoREVLiveStatus::hasVirtualDiskExpansion() const {
    // Goes by the counts alone; the name lists and byte sizes are not consulted, so a record with
    // names but zero counts reports no expansion.
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

std::int64_t VidoREVLiveStatus::totalVirtualPoolCapacityBytes() const {
    // Capacity as presented by the disks, which is separate from the space they take up; that is
    // summed below.
    return saturatingSum(diskPoolVirtualBytes, sparseDiskVirtualBytes);
}

std::int64_t VidoREVLiveStatus::totalVirtualDiskActualBytes() const {
    // Counterpart of the capacity sum with the same two sources, so the two results can be
    // compared with each other.
    return saturatingSum(diskPoolActualDiskBytes, sparseDiskActualBytes);
}

bool VidoREVLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    // Both the record's time and its sender's process ID go into the decision. The caller supplies
    // now, so several records can be judged against one instant.
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::ordered_json& json, const VidoREVOffloadLiveProgress& progress) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(progress.timestamp);
    object["isRunning"] = progress.isRunning;
    object["isCompletedSummary"] = progress.isCompletedSummary;
    object["stepIndex"] = progress.stepIndex;
    object["totalSteps"] = progress.totalSteps;
    // JSON has no notation for NaN or infinity, and this public field can hold either if it was
    // set after construction.
    object["fractionCompleted"] = ZembJSON::finiteNumber(progress.fractionCompleted);
    object["phaseTitleEN"] = progress.phaseTitleEN;
    object["phaseTitleTR"] = progress.phaseTitleTR;
    object["detailEN"] = progress.detailEN;
    object["detailTR"] = progress.detailTR;
    object["allocatedBytes"] = progress.allocatedBytes;
    object["targetBytes"] = progress.targetBytes;
    object["frozenAppNames"] = progress.frozenAppNames;
    object["livePressure"] = progress.livePressure;
    json = std::move(object);
}

void from_json(const nlohmann::json& json, VidoREVOffloadLiveProgress& progress) {
    using namespace ZembJSONReader;
    // Values go straight into progress, so if a later read throws, the fields before it have
    // already changed. Read into a fresh object when the old one must survive.
    progress.timestamp = required<TimePoint>(json, "timestamp");
    progress.isRunning = required<bool>(json, "isRunning");
    progress.isCompletedSummary = required<bool>(json, "isCompletedSummary");
    progress.stepIndex = required<std::int64_t>(json, "stepIndex");
    // A stored 0 stays 0, because the constructor's floor does not apply here. Code that divides
    // by totalSteps must check it first.
    progress.totalSteps = required<std::int64_t>(json, "totalSteps");
    progress.fractionCompleted = required<double>(json, "fractionCompleted");
    progress.phaseTitleEN = required<std::string>(json, "phaseTitleEN");
    progress.phaseTitleTR = required<std::string>(json, "phaseTitleTR");
    progress.detailEN = required<std::string>(json, "detailEN");
    progress.detailTR = required<std::string>(json, "detailTR");
    progress.allocatedBytes = required<std::int64_t>(json, "allocatedBytes");
    progress.targetBytes = required<std::int64_t>(json, "targetBytes");
    progress.frozenAppNames = required<std::vector<std::string>>(json, "frozenAppNames");
    progress.livePressure = required<std::string>(json, "livePressure");
}

void to_json(nlohmann::ordered_json& json, const VidoREVLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["physicalTotalBytes"] = status.physicalTotalBytes;
    object["physicalUsedBytes"] = status.physicalUsedBytes;
    object["compressedBytes"] = status.compressedBytes;
    // usedPercent is written on the scale the sender used; nothing here limits it to a range.
    object["usedPercent"] = ZembJSON::finiteNumber(status.usedPercent);
    object["swapTotalBytes"] = status.swapTotalBytes;
    object["swapUsedBytes"] = status.swapUsedBytes;
    object["swapFileCount"] = status.swapFileCount;
    object["swapEncrypted"] = status.swapEncrypted;
    object["pressureLevel"] = status.pressureLevel;
    object["healthScore"] = status.healthScore;
    object["activeDiskPoolCount"] = status.activeDiskPoolCount;
    object["diskPoolVirtualBytes"] = status.diskPoolVirtualBytes;
    object["diskPoolActualDiskBytes"] = status.diskPoolActualDiskBytes;
    // Counts and name lists are written independently, and nothing checks that activeDiskPoolCount
    // matches the number of names. The same holds for sparse disks, RAM disks and frozen
    // applications.
    object["diskPoolNames"] = status.diskPoolNames;
    object["mountedSparseDiskCount"] = status.mountedSparseDiskCount;
    object["sparseDiskVirtualBytes"] = status.sparseDiskVirtualBytes;
    object["sparseDiskActualBytes"] = status.sparseDiskActualBytes;
    object["sparseDiskNames"] = status.sparseDiskNames;
    object["mountedRAMDiskCount"] = status.mountedRAMDiskCount;
    object["ramDiskTotalBytes"] = status.ramDiskTotalBytes;
    object["ramDiskNames"] = status.ramDiskNames;
    object["frozenAppCount"] = status.frozenAppCount;
    object["frozenPIDs"] = status.frozenPIDs;
    object["reclaimedFromFrozenBytes"] = status.reclaimedFromFrozenBytes;
    // With no progress the key is left out altogether, not written as null. Otherwise the
    // assignment converts the value through the progress overload of to_json above.
    if (status.offloadProgress)
        object["offloadProgress"] = *status.offloadProgress;
    json = std::move(object);
}

void from_json(const nlohmann::json& json, VidoREVLiveStatus& status) {
    using namespace ZembJSONReader;
    // As with progress, fields are overwritten one at a time, so a throw partway leaves status
    // with a mix of new and old values.
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.physicalTotalBytes = required<std::int64_t>(json, "physicalTotalBytes");
    status.physicalUsedBytes = required<std::int64_t>(json, "physicalUsedBytes");
    status.compressedBytes = required<std::int64_t>(json, "compressedBytes");
    status.usedPercent = required<double>(json, "usedPercent");
    status.swapTotalBytes = required<std::int64_t>(json, "swapTotalBytes");
    status.swapUsedBytes = required<std::int64_t>(json, "swapUsedBytes");
    status.swapFileCount = required<std::int64_t>(json, "swapFileCount");
    status.swapEncrypted = required<bool>(json, "swapEncrypted");
    status.pressureLevel = required<std::string>(json, "pressureLevel");
    status.healthScore = required<std::int64_t>(json, "healthScore");
    status.activeDiskPoolCount = required<std::int64_t>(json, "activeDiskPoolCount");
    status.diskPoolVirtualBytes = required<std::int64_t>(json, "diskPoolVirtualBytes");
    status.diskPoolActualDiskBytes = required<std::int64_t>(json, "diskPoolActualDiskBytes");
    status.diskPoolNames = required<std::vector<std::string>>(json, "diskPoolNames");
    status.mountedSparseDiskCount = required<std::int64_t>(json, "mountedSparseDiskCount");
    status.sparseDiskVirtualBytes = required<std::int64_t>(json, "sparseDiskVirtualBytes");
    status.sparseDiskActualBytes = required<std::int64_t>(json, "sparseDiskActualBytes");
    status.sparseDiskNames = required<std::vector<std::string>>(json, "sparseDiskNames");
    status.mountedRAMDiskCount = required<std::int64_t>(json, "mountedRAMDiskCount");
    status.ramDiskTotalBytes = required<std::int64_t>(json, "ramDiskTotalBytes");
    status.ramDiskNames = required<std::vector<std::string>>(json, "ramDiskNames");
    status.frozenAppCount = required<std::int64_t>(json, "frozenAppCount");
    // Process IDs are read as 32-bit, the same width as senderPID, whereas counts and sizes use 64
    // bits.
    status.frozenPIDs = required<std::vector<std::int32_t>>(json, "frozenPIDs");
    status.reclaimedFromFrozenBytes = required<std::int64_t>(json, "reclaimedFromFrozenBytes");
    // Assigned even when the key is absent, so progress left in a reused status object does not
    // outlive the record it came from.
    status.offloadProgress = optional<VidoREVOffloadLiveProgress>(json, "offloadProgress");
}
