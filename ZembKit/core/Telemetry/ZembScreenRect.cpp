#include "ZembKit/core/Telemetry/ZembScreenRect.hpp"

#include <cmath>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

double extent(double value) {
    return std::isnan(value) || value < 0 ? 0 : value;
}

}  // namespace

ZembScreenRect::ZembScreenRect(double x, double y, double width, double height)
    : x(x), y(y), width(extent(width)), height(extent(height)) {}

void to_json(nlohmann::ordered_json& json, const ZembScreenRect& rect) {
    json = nlohmann::ordered_json::object();
    json["x"] = ZembJSON::finiteNumber(rect.x);
    json["y"] = ZembJSON::finiteNumber(rect.y);
    json["width"] = ZembJSON::finiteNumber(rect.width);
    json["height"] = ZembJSON::finiteNumber(rect.height);
}

void from_json(const nlohmann::json& json, ZembScreenRect& rect) {
    using namespace ZembJSONReader;
    rect.x = required<double>(json, "x");
    rect.y = required<double>(json, "y");
    rect.width = required<double>(json, "width");
    rect.height = required<double>(json, "height");
}
