#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"

// The small status card one suite application publishes about itself for its siblings
// (file "<suite name>.json" in the telemetry folder's "LiveTiles").
struct ZembLiveActivityTile {
    using TimePoint = std::chrono::system_clock::time_point;

    enum class Tone { neutral, active, success, warning, danger };
    static std::string_view rawValue(Tone tone);
    static std::optional<Tone> toneFromRaw(std::string_view raw);

    ZembSuiteApp app;
    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    std::string titleEN;
    std::string titleTR;
    std::string primaryMetric;
    std::optional<std::string> secondaryMetric;
    std::optional<double> progress;  // 0...1 when built here; a decoded value is kept as written
    std::string symbolName;
    Tone tone = Tone::neutral;
    std::int64_t priority = 0;  // larger comes first

    ZembLiveActivityTile() = default;
    // Holds a given progress within 0...1 (not a number: 0); without a symbol name the
    // tile carries the application's own symbol.
    ZembLiveActivityTile(ZembSuiteApp app, TimePoint timestamp, std::int32_t senderPID, std::string titleEN,
                         std::string titleTR, std::string primaryMetric, std::optional<std::string> secondaryMetric,
                         std::optional<double> progress, std::optional<std::string> symbolName, Tone tone,
                         std::int64_t priority);

    // One tile per application as far as identity goes: the app's raw value.
    std::string id() const { return app.id(); }
    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const ZembLiveActivityTile&) const = default;
};

// Every key but "secondaryMetric" and "progress" required; an unknown app or tone text
// fails the whole tile.
void to_json(nlohmann::ordered_json& json, const ZembLiveActivityTile& tile);
void from_json(const nlohmann::json& json, ZembLiveActivityTile& tile);
