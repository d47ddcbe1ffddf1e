#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// The music player's live status ("zembmusic-live.json").
struct ZembMusicLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string qualityBadge;
    bool isPlaying = false;
    double elapsedSeconds = 0;   // 0 or more when built here
    double durationSeconds = 0;  // 0 or more when built here
    double volume = 0;           // 0...1 when built here

    ZembMusicLiveStatus() = default;
    ZembMusicLiveStatus(TimePoint timestamp, std::int32_t senderPID, std::string title, std::string artist,
                        std::string album, std::string qualityBadge, bool isPlaying, double elapsedSeconds,
                        double durationSeconds, double volume);

    // Elapsed share of the track, 0...1; 0 for a track without a length.
    double progress() const;
    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const ZembMusicLiveStatus&) const = default;
};

// Every key required; decoded values are kept as written.
void to_json(nlohmann::ordered_json& json, const ZembMusicLiveStatus& status);
void from_json(const nlohmann::json& json, ZembMusicLiveStatus& status);
