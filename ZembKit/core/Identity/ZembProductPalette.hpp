#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "ZembKit/core/Identity/ZembRGBA.hpp"

// One of the nine product palettes: an accent colour and a three-stop ground gradient.
class ZembProductPalette {
public:
    enum Value : std::uint8_t {
        deepViolet, deepCrimson, deepAmber, deepEmerald, deepCobalt, deepIndigo, deepAbyss, deepCoral, deepCyan,
    };
    static constexpr int caseCount = 9;

    struct GroundStops {
        ZembRGBA topLeft;
        ZembRGBA middle;
        ZembRGBA bottomRight;
        bool operator==(const GroundStops&) const = default;
    };
    struct RGB {
        double r = 0, g = 0, b = 0;
        bool operator==(const RGB&) const = default;
    };

    constexpr ZembProductPalette(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The case name; fromRaw() takes exactly that (case-sensitive).
    std::string_view rawValue() const;
    static std::optional<ZembProductPalette> fromRaw(std::string_view raw);
    static const std::array<ZembProductPalette, caseCount>& allCases();

    ZembRGBA accentColor() const;
    GroundStops groundStops() const;
    // The ground stops as fixed three-decimal components (topLeft, middle, bottomRight),
    // kept for code that wants plain numbers; ×255 rounded they give the stops' bytes.
    std::array<RGB, 3> rgbStops() const;

private:
    Value value_;
};

template <>
struct std::hash<ZembProductPalette> {
    std::size_t operator()(ZembProductPalette palette) const noexcept;
};

// Written as its raw value; an unknown string is a decoding error (other_error), any
// other JSON type a type_error.
namespace nlohmann {
template <>
struct adl_serializer<ZembProductPalette> {
    static ZembProductPalette from_json(const json& value);
    static void to_json(json& value, ZembProductPalette palette);
};
}  // namespace nlohmann
