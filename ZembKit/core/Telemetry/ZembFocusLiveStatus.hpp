#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The focus timer's live status ("zembfocus-live.json"). Only the timestamp and the
// sender are required when reading; the defaults describe an idle 25-minute session.
// The constructor and the decoder hold counts, lengths and the score within bounds.
struct ZembFocusLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    bool isRunning = false;
    bool isBreak = false;
    std::string sessionModeRaw = "pomodoro25";
    std::int64_t remainingSeconds = 1500;  // 0 or more
    std::int64_t totalSeconds = 1500;      // 1 or more
    std::string currentIntention;
    std::optional<std::string> activeTaskID;
    std::optional<std::string> activeTaskTitle;
    std::optional<std::string> activeProjectName;
    bool isShieldActive = false;
    std::int64_t lockedAppsCount = 0;      // 0 or more
    std::int64_t blockedDomainsCount = 0;  // 0 or more
    bool isStrictMode = false;
    bool isAmbientPlaying = false;
    std::int64_t focusScorePercent = 0;       // 0...100
    std::int64_t completedSessionsToday = 0;  // 0 or more
    std::int64_t currentStreakDays = 0;       // 0 or more
    double todayProductiveSeconds = 0;        // 0 or more, never not-a-number
    bool isDockedInsideZembTask = false;

    ZembFocusLiveStatus() = default;
    ZembFocusLiveStatus(TimePoint timestamp, std::int32_t senderPID, bool isRunning, bool isBreak,
                        std::string sessionModeRaw, std::int64_t remainingSeconds, std::int64_t totalSeconds,
                        std::string currentIntention, std::optional<std::string> activeTaskID,
                        std::optional<std::string> activeTaskTitle, std::optional<std::string> activeProjectName,
                        bool isShieldActive, std::int64_t lockedAppsCount, std::int64_t blockedDomainsCount,
                        bool isStrictMode, bool isAmbientPlaying, std::int64_t focusScorePercent,
                        std::int64_t completedSessionsToday, std::int64_t currentStreakDays,
                        double todayProductiveSeconds, bool isDockedInsideZembTask);

    // Share of the session that has passed, 0...1.
    double progress() const;
    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const ZembFocusLiveStatus&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZembFocusLiveStatus& status);
void from_json(const nlohmann::json& json, ZembFocusLiveStatus& status);
