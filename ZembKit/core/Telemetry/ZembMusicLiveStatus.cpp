/*
 * Builds the music player's status record, works out its progress and converts it to and from
 * JSON. The constructor limits the times and the volume, but decoding fills the fields without it,
 * so progress() does its own range checks instead of relying on those limits. The record's age and
 * sender are judged by the shared freshness test.
 */
#include "ZembKit/core/Telemetry/ZembMusicLiveStatus.hpp"

#include <algorithm>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

// Elapsed time and duration are each held at 0 or more but not compared with each other, so
// elapsed may exceed duration; progress() caps that case.
ZembMusicLiveStatus::ZembMusicLiveStatus(TimePoint timestamp, std::int32_t senderPID, std::string title,
                                         std::string artist, std::string album, std::string qualityBadge,
                                         bool isPlaying, double elapsedSeconds, double durationSeconds,
                                         double volume)
    : timestamp(timestamp),
      senderPID(senderPID),
      title(std::move(title)),
      artist(std::move(artist)),
      album(std::move(album)),
      qualityBadge(std::move(qualityBadge)),
      isPlaying(isPlaying),
      elapsedSeconds(std::max(elapsedSeconds, 0.0)),
      durationSeconds(std::max(durationSeconds, 0.0)),
      volume(std::min(std::max(volume, 0.0), 1.0)) {}

double ZembMusicLiveStatus::progress() const {
    // The negated test also catches NaN, for which every comparison is false, so the division
    // below has a positive divisor.
    if (!(durationSeconds > 0))
        return 0;
    const double share = elapsedSeconds / durationSeconds;
    // A decoded elapsed time can be negative: −5 of 200 seconds gives −0.025 and so 0. In the same
    // track 50 seconds gives 0.25, and 250 gives 1.25, returned as 1.
    if (share < 0)
        return 0;
    return share >= 1 ? 1 : share;
}

bool ZembMusicLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

// ordered_json keeps keys in insertion order, so the order of these assignments is the order of
// the fields in the text.
void to_json(nlohmann::ordered_json& json, const ZembMusicLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["title"] = status.title;
    object["artist"] = status.artist;
    object["album"] = status.album;
    object["qualityBadge"] = status.qualityBadge;
    object["isPlaying"] = status.isPlaying;
    object["elapsedSeconds"] = ZembJSON::finiteNumber(status.elapsedSeconds);
    object["durationSeconds"] = ZembJSON::finiteNumber(status.durationSeconds);
    object["volume"] = ZembJSON::finiteNumber(status.volume);
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ZembMusicLiveStatus& status) {
    using namespace ZembJSONReader;
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.title = required<std::string>(json, "title");
    status.artist = required<std::string>(json, "artist");
    status.album = required<std::string>(json, "album");
    status.qualityBadge = required<std::string>(json, "qualityBadge");
    status.isPlaying = required<bool>(json, "isPlaying");
    status.elapsedSeconds = required<double>(json, "elapsedSeconds");
    status.durationSeconds = required<double>(json, "durationSeconds");
    status.volume = required<double>(json, "volume");
}
