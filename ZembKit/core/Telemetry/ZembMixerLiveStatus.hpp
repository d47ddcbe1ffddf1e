#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One application's audio channel in the mixer's live status.
struct ZembMixerAudioAppItem {
    std::string id;
    std::string bundleID;
    std::string appName;
    bool isPlayingAudio = false;
    bool isMuted = false;
    double volume = 0;     // 0...2 when built here; a decoded value is kept as written
    float rmsLevel = 0;    // 0 or more when built here

    ZembMixerAudioAppItem() = default;
    // Holds volume within 0...2 and a negative level at 0.
    ZembMixerAudioAppItem(std::string id, std::string bundleID, std::string appName, bool isPlayingAudio,
                          bool isMuted, double volume, float rmsLevel);

    bool operator==(const ZembMixerAudioAppItem&) const = default;
};

// The audio mixer's live status ("zembmixer-live.json").
struct ZembMixerLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    double masterVolume = 0;  // 0...1 when built here
    std::string outputDeviceName;
    std::vector<ZembMixerAudioAppItem> channels;

    ZembMixerLiveStatus() = default;
    ZembMixerLiveStatus(TimePoint timestamp, std::int32_t senderPID, double masterVolume,
                        std::string outputDeviceName, std::vector<ZembMixerAudioAppItem> channels);

    // Channels that play and are not muted.
    std::int64_t activePlayingCount() const;
    // Muted channels, playing or not.
    std::int64_t mutedCount() const;
    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const ZembMixerLiveStatus&) const = default;
};

// Every key required; decoded values are kept as written (no clamping).
void to_json(nlohmann::ordered_json& json, const ZembMixerAudioAppItem& item);
void from_json(const nlohmann::json& json, ZembMixerAudioAppItem& item);
void to_json(nlohmann::ordered_json& json, const ZembMixerLiveStatus& status);
void from_json(const nlohmann::json& json, ZembMixerLiveStatus& status);
