/*
 * Builds a window frame with non-negative extents and converts it to and from JSON; decoding sets
 * the fields directly, so the extent rule does not apply there.
 */
#include "ZembKit/core/Telemetry/ZembScreenRect.hpp"

#include <cmath>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

// NaN needs its own test because NaN < 0 is false. So −20 and NaN give 0, while 300 stays; x and y
// may be negative and are not passed through here.
double extent(double value) {
    return std::isnan(value) || value < 0 ? 0 : value;
}

}  // namespace

ZembScreenRect::ZembScreenRect(double x, double y, double width, double height)
    : x(x), y(y), width(extent(width)), height(extent(height)) {}

void to_json(nlohmann::ordered_json& json, const ZembScreenRect& rect) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["x"] = ZembJSON::finiteNumber(rect.x);
    object["y"] = ZembJSON::finiteNumber(rect.y);
    object["width"] = ZembJSON::finiteNumber(rect.width);
    object["height"] = ZembJSON::finiteNumber(rect.height);
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ZembScreenRect& rect) {
    using namespace ZembJSONReader;
    rect.x = required<double>(json, "x");
    rect.y = required<double>(json, "y");
    rect.width = required<double>(json, "width");
    rect.height = required<double>(json, "height");
}
