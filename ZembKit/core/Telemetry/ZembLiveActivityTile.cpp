/*
 * Builds live tiles, maps their tones to text and back, and converts them to and from JSON. One
 * table serves both tone directions, so writing and reading cannot drift apart. The constructor
 * fits progress into its range and picks a symbol, while from_json fills the fields directly and
 * bypasses both steps. isFresh leaves the judgement to ZembLiveFreshness.
 */
#include "ZembKit/core/Telemetry/ZembLiveActivityTile.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

namespace {

using Tone = ZembLiveActivityTile::Tone;

// A new tone needs a row here and a larger array size; without the row it would be written as
// "neutral". The texts are part of the JSON format, so renaming one makes existing tiles fail to
// decode.
constexpr std::array<std::pair<Tone, std::string_view>, 5> toneNames = {{
    {Tone::neutral, "neutral"},
    {Tone::active, "active"},
    {Tone::success, "success"},
    {Tone::warning, "warning"},
    {Tone::danger, "danger"},
}};

// Absent stays absent, so a tile without progress differs from one at 0. Otherwise -0.2 becomes 0,
// 0.4 stays and 1.7 becomes 1.
std::optional<double> unitProgress(std::optional<double> progress) {
    if (!progress)
        return std::nullopt;
    // Not-a-number is tested by itself because it fails both the < 0 and the > 1 comparison and
    // would be returned unchanged.
    if (std::isnan(*progress) || *progress < 0)
        return 0.0;
    return *progress > 1 ? 1.0 : *progress;
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run.
std::string_view ZembLiveActivityTile::rawValue(Tone tone) {
    for (const auto& [value, name] : toneNames)
        if (value == tone)
            return name;
    // Reached only by a Tone value without a row in the table, such as one cast from an integer.
    return "neutral";
}

// The match is exact, including case: "warning" is found, "Warning" gives nothing.
std::optional<Tone> ZembLiveActivityTile::toneFromRaw(std::string_view raw) {
    for (const auto& [value, name] : toneNames)
        if (name == raw)
            return value;
    return std::nullopt;
}

ZembLiveActivityTile::ZembLiveActivityTile(ZembSuiteApp app, TimePoint timestamp, std::int32_t senderPID,
                                           std::string titleEN, std::string titleTR, std::string primaryMetric,
                                           std::optional<std::string> secondaryMetric, std::optional<double> progress,
                                           std::optional<std::string> symbolName, Tone tone, std::int64_t priority)
    : app(app),
      timestamp(timestamp),
      senderPID(senderPID),
      titleEN(std::move(titleEN)),
      titleTR(std::move(titleTR)),
      primaryMetric(std::move(primaryMetric)),
      secondaryMetric(std::move(secondaryMetric)),
      progress(unitProgress(progress)),
      symbolName(symbolName ? std::move(*symbolName) : std::string(app.symbolName())),
      tone(tone),
      priority(priority) {}

bool ZembLiveActivityTile::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::ordered_json& json, const ZembLiveActivityTile& tile) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["app"] = std::string(tile.app.rawValue());
    object["timestamp"] = ZembISO8601::format(tile.timestamp);
    object["senderPID"] = tile.senderPID;
    object["titleEN"] = tile.titleEN;
    object["titleTR"] = tile.titleTR;
    object["primaryMetric"] = tile.primaryMetric;
    if (tile.secondaryMetric)
        object["secondaryMetric"] = *tile.secondaryMetric;
    // progress is a public field and may hold a value the constructor never bounded, hence the
    // pass through finiteNumber.
    if (tile.progress)
        object["progress"] = ZembJSON::finiteNumber(*tile.progress);
    object["symbolName"] = tile.symbolName;
    object["tone"] = std::string(ZembLiveActivityTile::rawValue(tile.tone));
    object["priority"] = tile.priority;
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ZembLiveActivityTile& tile) {
    using namespace ZembJSONReader;
    // The raw JSON value is kept at hand so that the error can point at it and quote it.
    const auto& appValue = member(json, "app");
    const auto app = ZembSuiteApp::fromRaw(value<std::string>(appValue));
    if (!app)
        ZembJSON::throwDecodingError(appValue, "Cannot initialize ZembSuiteApp from invalid String value " +
                                                   appValue.dump());
    // Assigned only after the name was recognised, so an unknown app is rejected before the tile
    // changes.
    tile.app = *app;
    tile.timestamp = required<TimePoint>(json, "timestamp");
    tile.senderPID = required<std::int32_t>(json, "senderPID");
    tile.titleEN = required<std::string>(json, "titleEN");
    tile.titleTR = required<std::string>(json, "titleTR");
    tile.primaryMetric = required<std::string>(json, "primaryMetric");
    tile.secondaryMetric = optional<std::string>(json, "secondaryMetric");
    // No unitProgress here: a written 1.5 is read back as 1.5.
    tile.progress = optional<double>(json, "progress");
    tile.symbolName = required<std::string>(json, "symbolName");
    const auto& toneValue = member(json, "tone");
    const auto tone = ZembLiveActivityTile::toneFromRaw(value<std::string>(toneValue));
    if (!tone)
        ZembJSON::throwDecodingError(toneValue, "Cannot initialize Tone from invalid String value " + toneValue.dump());
    tile.tone = *tone;
    tile.priority = required<std::int64_t>(json, "priority");
}
