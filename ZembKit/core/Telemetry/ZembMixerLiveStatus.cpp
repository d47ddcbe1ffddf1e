/*
 * Builds, counts and converts the mixer's status record and its channel entries. The constructors
 * bring levels into range, while from_json assigns the fields directly and goes round them, so
 * code that takes a decoded record can meet levels outside those ranges. The JSON library finds
 * the channel converters by type when it handles the status, so one record carries its whole
 * channel list. Both directions must use the same key names.
 */
#include "ZembKit/core/Telemetry/ZembMixerLiveStatus.hpp"

#include <algorithm>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

// The cap is applied first and the floor second: 2.7 becomes 2, −0.4 becomes 0 and 1.3 stays. The
// level has a floor but no cap, so 1.8 is kept.
ZembMixerAudioAppItem::ZembMixerAudioAppItem(std::string id, std::string bundleID, std::string appName,
                                             bool isPlayingAudio, bool isMuted, double volume, float rmsLevel)
    : id(std::move(id)),
      bundleID(std::move(bundleID)),
      appName(std::move(appName)),
      isPlayingAudio(isPlayingAudio),
      isMuted(isMuted),
      volume(std::max(std::min(volume, 2.0), 0.0)),
      rmsLevel(std::max(rmsLevel, 0.0f)) {}

// The master volume stops at 1 where a channel may reach 2, so 1.5 is stored as 1. The channels
// are moved in as given, their own levels untouched.
ZembMixerLiveStatus::ZembMixerLiveStatus(TimePoint timestamp, std::int32_t senderPID, double masterVolume,
                                         std::string outputDeviceName, std::vector<ZembMixerAudioAppItem> channels)
    : timestamp(timestamp),
      senderPID(senderPID),
      masterVolume(std::max(std::min(masterVolume, 1.0), 0.0)),
      outputDeviceName(std::move(outputDeviceName)),
      channels(std::move(channels)) {}

// A channel that plays while muted counts only in mutedCount(). With one playing, one playing but
// muted and one idle and muted, this gives 1 and mutedCount() gives 2.
std::int64_t ZembMixerLiveStatus::activePlayingCount() const {
    return std::ranges::count_if(channels, [](const auto& c) { return c.isPlayingAudio && !c.isMuted; });
}

std::int64_t ZembMixerLiveStatus::mutedCount() const {
    return std::ranges::count_if(channels, [](const auto& c) { return c.isMuted; });
}

bool ZembMixerLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::ordered_json& json, const ZembMixerAudioAppItem& item) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = item.id;
    object["bundleID"] = item.bundleID;
    object["appName"] = item.appName;
    object["isPlayingAudio"] = item.isPlayingAudio;
    object["isMuted"] = item.isMuted;
    object["volume"] = ZembJSON::finiteNumber(item.volume);
    object["rmsLevel"] = ZembJSON::finiteFloat(item.rmsLevel);
    json = std::move(object);
}

// Assigns field by field, so a bad key midway leaves the earlier fields already changed. Use the
// item only after a normal return.
void from_json(const nlohmann::json& json, ZembMixerAudioAppItem& item) {
    using namespace ZembJSONReader;
    item.id = required<std::string>(json, "id");
    item.bundleID = required<std::string>(json, "bundleID");
    item.appName = required<std::string>(json, "appName");
    item.isPlayingAudio = required<bool>(json, "isPlayingAudio");
    item.isMuted = required<bool>(json, "isMuted");
    item.volume = required<double>(json, "volume");
    item.rmsLevel = required<float>(json, "rmsLevel");
}

void to_json(nlohmann::ordered_json& json, const ZembMixerLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["masterVolume"] = ZembJSON::finiteNumber(status.masterVolume);
    object["outputDeviceName"] = status.outputDeviceName;
    // An empty list is still written, as an empty array, because the reader requires the key.
    object["channels"] = status.channels;
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ZembMixerLiveStatus& status) {
    using namespace ZembJSONReader;
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.masterVolume = required<double>(json, "masterVolume");
    status.outputDeviceName = required<std::string>(json, "outputDeviceName");
    status.channels = required<std::vector<ZembMixerAudioAppItem>>(json, "channels");
}
