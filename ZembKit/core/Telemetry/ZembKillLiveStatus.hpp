/*
 * Holds one snapshot of process figures together with the time and pid that isFresh needs to judge
 * it. It is a plain value with public fields, filled directly by its producer or by from_json.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The process manager's live status ("zembkill-live.json").
struct ZembKillLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    std::int64_t totalProcessCount = 0;
    std::int64_t unresponsiveCount = 0;
    std::int64_t problematicCount = 0;
    std::vector<std::string> unresponsiveAppNames;
    std::int64_t memoryLeakCount = 0;
    std::vector<std::int32_t> autoFrozenPIDs;
    std::optional<std::string> activeFocusProfileName;
    std::int64_t reclaimedFocusBytes = 0;
    std::int64_t listeningPortCount = 0;

    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    // Compares timestamp and sender too, so two snapshots with equal figures taken at different
    // times are unequal.
    bool operator==(const ZembKillLiveStatus&) const = default;
};

// An absent profile name is left out; reading fills in no defaults.
void to_json(nlohmann::ordered_json& json, const ZembKillLiveStatus& status);
void from_json(const nlohmann::json& json, ZembKillLiveStatus& status);
