#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Step-by-step progress of one offload run of the RAM application.
struct VidoREVOffloadLiveProgress {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    bool isRunning = false;
    bool isCompletedSummary = false;
    std::int64_t stepIndex = 0;  // counted from 1, not limited by totalSteps
    std::int64_t totalSteps = 1;  // at least 1 when built here
    double fractionCompleted = 0;  // 0...1 when built here
    std::string phaseTitleEN;
    std::string phaseTitleTR;
    std::string detailEN;
    std::string detailTR;
    std::int64_t allocatedBytes = 0;
    std::int64_t targetBytes = 0;
    std::vector<std::string> frozenAppNames;
    std::string livePressure;

    VidoREVOffloadLiveProgress() = default;
    // Raises totalSteps to 1 and holds fractionCompleted within 0...1 (not a number: 0).
    VidoREVOffloadLiveProgress(TimePoint timestamp, bool isRunning, bool isCompletedSummary, std::int64_t stepIndex,
                               std::int64_t totalSteps, double fractionCompleted, std::string phaseTitleEN,
                               std::string phaseTitleTR, std::string detailEN, std::string detailTR,
                               std::int64_t allocatedBytes, std::int64_t targetBytes,
                               std::vector<std::string> frozenAppNames, std::string livePressure);

    bool operator==(const VidoREVOffloadLiveProgress&) const = default;
};

// The RAM application's live status ("vidorev-live.json"): memory, swap, its virtual
// disks and frozen applications. Every value is kept as written.
struct VidoREVLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    double usedPercent = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;
    std::int64_t healthScore = 0;
    std::int64_t activeDiskPoolCount = 0;
    std::int64_t diskPoolVirtualBytes = 0;
    std::int64_t diskPoolActualDiskBytes = 0;
    std::vector<std::string> diskPoolNames;
    std::int64_t mountedSparseDiskCount = 0;
    std::int64_t sparseDiskVirtualBytes = 0;
    std::int64_t sparseDiskActualBytes = 0;
    std::vector<std::string> sparseDiskNames;
    std::int64_t mountedRAMDiskCount = 0;
    std::int64_t ramDiskTotalBytes = 0;
    std::vector<std::string> ramDiskNames;
    std::int64_t frozenAppCount = 0;
    std::vector<std::int32_t> frozenPIDs;
    std::int64_t reclaimedFromFrozenBytes = 0;
    std::optional<VidoREVOffloadLiveProgress> offloadProgress;

    // A disk pool, sparse disk or RAM disk is in use (negative counts count as none).
    bool hasVirtualDiskExpansion() const;
    // Pools plus sparse disks; RAM disks enter neither sum. Sums that leave the 64-bit
    // range are held at its end.
    std::int64_t totalVirtualPoolCapacityBytes() const;
    std::int64_t totalVirtualDiskActualBytes() const;
    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const VidoREVLiveStatus&) const = default;
};

// All keys required but "offloadProgress", which may be missing or null; a present
// progress must be complete. No clamping on reading.
void to_json(nlohmann::ordered_json& json, const VidoREVOffloadLiveProgress& progress);
void from_json(const nlohmann::json& json, VidoREVOffloadLiveProgress& progress);
void to_json(nlohmann::ordered_json& json, const VidoREVLiveStatus& status);
void from_json(const nlohmann::json& json, VidoREVLiveStatus& status);
