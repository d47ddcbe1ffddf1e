/*
 * Converts the process manager's status to and from JSON and answers whether a record is still
 * current. to_json and from_json must agree on key names and on which key may be missing, since a
 * required key that is no longer written makes new records unreadable. Figures pass through
 * unchanged in both directions, with no limits applied.
 */
#include "ZembKit/core/Telemetry/ZembKillLiveStatus.hpp"

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

// Needs both timestamp and senderPID filled in; with the initial pid of 0 the answer is false at
// any age.
bool ZembKillLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::ordered_json& json, const ZembKillLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["totalProcessCount"] = status.totalProcessCount;
    object["unresponsiveCount"] = status.unresponsiveCount;
    object["problematicCount"] = status.problematicCount;
    object["unresponsiveAppNames"] = status.unresponsiveAppNames;
    object["memoryLeakCount"] = status.memoryLeakCount;
    object["autoFrozenPIDs"] = status.autoFrozenPIDs;
    // The one key that may be missing, matched by the one optional read in from_json.
    if (status.activeFocusProfileName)
        object["activeFocusProfileName"] = *status.activeFocusProfileName;
    object["reclaimedFocusBytes"] = status.reclaimedFocusBytes;
    object["listeningPortCount"] = status.listeningPortCount;
    json = std::move(object);
}

// Counts are taken as written, so a negative figure in the file reaches the reader.
void from_json(const nlohmann::json& json, ZembKillLiveStatus& status) {
    using namespace ZembJSONReader;
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.totalProcessCount = required<std::int64_t>(json, "totalProcessCount");
    status.unresponsiveCount = required<std::int64_t>(json, "unresponsiveCount");
    status.problematicCount = required<std::int64_t>(json, "problematicCount");
    // An empty list still has to be present as a key; to_json writes it even when there are no
    // names.
    status.unresponsiveAppNames = required<std::vector<std::string>>(json, "unresponsiveAppNames");
    status.memoryLeakCount = required<std::int64_t>(json, "memoryLeakCount");
    status.autoFrozenPIDs = required<std::vector<std::int32_t>>(json, "autoFrozenPIDs");
    status.activeFocusProfileName = optional<std::string>(json, "activeFocusProfileName");
    status.reclaimedFocusBytes = required<std::int64_t>(json, "reclaimedFocusBytes");
    status.listeningPortCount = required<std::int64_t>(json, "listeningPortCount");
}
