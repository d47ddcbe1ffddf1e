#pragma once

#include <nlohmann/json.hpp>

// A window frame in screen coordinates (points), as the task application publishes it.
// The core has no platform rectangle type, so this record is what the drop-target test
// takes.
struct ZembScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;   // not negative when built here; a decoded frame keeps what was written
    double height = 0;

    ZembScreenRect() = default;
    // A width or height below 0, or not a number, is stored as 0.
    ZembScreenRect(double x, double y, double width, double height);

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    bool operator==(const ZembScreenRect&) const = default;
};

// All four keys required; values stored exactly as read.
void to_json(nlohmann::ordered_json& json, const ZembScreenRect& rect);
void from_json(const nlohmann::json& json, ZembScreenRect& rect);
