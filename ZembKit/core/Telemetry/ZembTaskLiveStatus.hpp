#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ZembKit/core/Telemetry/ZembScreenRect.hpp"

// The task planner's live status ("zembtask-live.json"), with the frames of its two
// windows that the focus timer docks into. Only the timestamp and the sender are
// required when reading; the constructor and the decoder hold the figures within bounds.
struct ZembTaskLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    std::int64_t openTodayCount = 0;        // 0 or more
    std::int64_t completedTodayCount = 0;   // 0 or more
    std::int64_t overdueCount = 0;          // 0 or more
    std::int64_t inProgressCount = 0;       // 0 or more
    std::int64_t plannedMinutesToday = 0;   // 0 or more
    std::int64_t dailyCapacityMinutes = 360;  // 30 or more
    std::optional<std::string> nextBestTaskID;
    std::optional<std::string> nextBestTaskTitle;
    std::int64_t nextBestTaskMinutes = 25;  // 5 or more
    std::optional<ZembScreenRect> miniPanelFrame;
    std::optional<ZembScreenRect> studioWindowFrame;
    bool isFocusDockedInside = false;

    ZembTaskLiveStatus() = default;
    ZembTaskLiveStatus(TimePoint timestamp, std::int32_t senderPID, std::int64_t openTodayCount,
                       std::int64_t completedTodayCount, std::int64_t overdueCount, std::int64_t inProgressCount,
                       std::int64_t plannedMinutesToday, std::int64_t dailyCapacityMinutes,
                       std::optional<std::string> nextBestTaskID, std::optional<std::string> nextBestTaskTitle,
                       std::int64_t nextBestTaskMinutes, std::optional<ZembScreenRect> miniPanelFrame,
                       std::optional<ZembScreenRect> studioWindowFrame, bool isFocusDockedInside);

    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const ZembTaskLiveStatus&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZembTaskLiveStatus& status);
void from_json(const nlohmann::json& json, ZembTaskLiveStatus& status);
