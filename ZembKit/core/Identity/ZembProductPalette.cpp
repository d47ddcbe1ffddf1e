/*
 * Keeps the colours and name of each palette in one constant table whose rows are indexed by the
 * enum value, so rows and enum cases must stay in the same order. The colour getters and
 * rawValue() read the row at value_, while fromRaw() scans the names for the way back. The hash
 * and the JSON conversion both go through the name, so renaming a row changes what is written and
 * which stored strings can still be read.
 */
#include "ZembKit/core/Identity/ZembProductPalette.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

struct Entry {
    std::string_view name;
    std::uint32_t accent;
    std::uint32_t topLeft, middle, bottomRight;
    // The same three stops as the hex fields, so the two must be edited together: 0x46 is 70, and
    // 70 / 255 gives 0.275.
    std::array<ZembProductPalette::RGB, 3> rgbStops;
};

// clang-format off
constexpr std::array<Entry, ZembProductPalette::caseCount> entries{{
    {"deepViolet",  0xA98BFF, 0x462A7D, 0x311F59, 0x1D133B, {{{0.275, 0.165, 0.49}, {0.192, 0.122, 0.349}, {0.114, 0.075, 0.231}}}},
    {"deepCrimson", 0xFF6B9D, 0x7A2248, 0x4A1634, 0x240D1D, {{{0.478, 0.133, 0.282}, {0.29, 0.086, 0.204}, {0.141, 0.051, 0.114}}}},
    {"deepAmber",   0xFFA95C, 0x783C1E, 0x4A2515, 0x24130C, {{{0.471, 0.235, 0.118}, {0.29, 0.145, 0.082}, {0.141, 0.075, 0.047}}}},
    {"deepEmerald", 0x47E6C1, 0x156256, 0x103F3D, 0x0B2124, {{{0.082, 0.384, 0.337}, {0.063, 0.247, 0.239}, {0.043, 0.129, 0.141}}}},
    {"deepCobalt",  0x5CC4FF, 0x1D4E89, 0x16335E, 0x0D1C38, {{{0.114, 0.306, 0.537}, {0.086, 0.2, 0.369}, {0.051, 0.11, 0.22}}}},
    {"deepIndigo",  0x7CA4FF, 0x24347A, 0x182356, 0x0D1433, {{{0.141, 0.204, 0.478}, {0.094, 0.137, 0.337}, {0.051, 0.078, 0.2}}}},
    {"deepAbyss",   0x66D9EF, 0x1F4A5C, 0x153445, 0x0C1F2B, {{{0.122, 0.29, 0.361}, {0.082, 0.204, 0.271}, {0.047, 0.122, 0.169}}}},
    {"deepCoral",   0xF472D0, 0x6E1F63, 0x471645, 0x240B26, {{{0.431, 0.122, 0.388}, {0.278, 0.086, 0.271}, {0.141, 0.043, 0.149}}}},
    {"deepCyan",    0x38E8FF, 0x0D5668, 0x0B3A4A, 0x07202B, {{{0.051, 0.337, 0.408}, {0.043, 0.227, 0.29}, {0.027, 0.125, 0.169}}}},
}};
// clang-format on

}  // namespace

std::string_view ZembProductPalette::rawValue() const { return entries[value_].name; }

std::optional<ZembProductPalette> ZembProductPalette::fromRaw(std::string_view raw) {
    // The matching row number is the enum value itself, which is why the cast below needs the
    // table in enum order.
    for (int index = 0; index < caseCount; ++index) {
        if (entries[index].name == raw)
            return ZembProductPalette(static_cast<Value>(index));
    }
    return std::nullopt;
}

const std::array<ZembProductPalette, ZembProductPalette::caseCount>& ZembProductPalette::allCases() {
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const std::array<ZembProductPalette, caseCount> cases{
        deepViolet, deepCrimson, deepAmber, deepEmerald, deepCobalt, deepIndigo, deepAbyss, deepCoral, deepCyan,
    };
    return cases;
}

ZembRGBA ZembProductPalette::accentColor() const { return ZembRGBA::fromHex(entries[value_].accent); }

ZembProductPalette::GroundStops ZembProductPalette::groundStops() const {
    const Entry& entry = entries[value_];
    return {ZembRGBA::fromHex(entry.topLeft), ZembRGBA::fromHex(entry.middle), ZembRGBA::fromHex(entry.bottomRight)};
}

std::array<ZembProductPalette::RGB, 3> ZembProductPalette::rgbStops() const { return entries[value_].rgbStops; }

std::size_t std::hash<ZembProductPalette>::operator()(ZembProductPalette palette) const noexcept {
    return std::hash<std::string_view>()(palette.rawValue());
}

ZembProductPalette nlohmann::adl_serializer<ZembProductPalette>::from_json(const json& value) {
    const std::string raw = ZembJSONReader::string(value);
    if (auto palette = ZembProductPalette::fromRaw(raw))
        return *palette;
    // This call has to leave by exception, as no palette is left to return.
    ZembJSON::throwDecodingError(value, "Unknown product palette \"" + raw + "\".");
}

void nlohmann::adl_serializer<ZembProductPalette>::to_json(json& value, ZembProductPalette palette) {
    // Writes the spelling that from_json() looks up, so a palette survives a round trip.
    value = std::string(palette.rawValue());
}
