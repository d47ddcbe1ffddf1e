/*
 * Pins the shared design colours to fixed numbers, so that a changed token, palette entry or raw
 * name fails a test. Expected colours are written as 24-bit hex; expectBytes turns a ZembRGBA's
 * fractions back into bytes through bytesOf and compares them channel by channel, while opacity is
 * checked apart. The palette tests then follow the same cases through their raw strings and
 * through JSON, where a near miss has to be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Identity/ZembGlassTokenValues.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"

namespace {

struct Bytes {
    int red, green, blue;
};

// Rounds to the nearest byte instead of cutting off: a channel stored as a fraction of 255 can
// come back a hair under its whole number after the multiplication, and a plain cast would then be
// one too low.
Bytes bytesOf(const ZembRGBA& colour) {
    return {static_cast<int>(std::lround(colour.red * 255)), static_cast<int>(std::lround(colour.green * 255)),
            static_cast<int>(std::lround(colour.blue * 255))};
}

// Opacity is not looked at here, so a test that cares about it checks it itself. The hex must fit
// in 24 bits, since red is taken with a bare shift: 0x38E8FF gives 56, 232 and 255.
void expectBytes(const ZembRGBA& colour, std::uint32_t hex, const std::string& what) {
    Bytes bytes = bytesOf(colour);
    EXPECT_EQ(bytes.red, static_cast<int>(hex >> 16)) << what;
    EXPECT_EQ(bytes.green, static_cast<int>((hex >> 8) & 0xFF)) << what;
    EXPECT_EQ(bytes.blue, static_cast<int>(hex & 0xFF)) << what;
}

}  // namespace

TEST(ZembGlassTokenValues, AreTheThirteenColours) {
    struct Row {
        const char* name;
        ZembRGBA colour;
        std::uint32_t hex;
        double opacity;
    };
    namespace T = ZembGlassTokenValues;
    const Row rows[] = {
        {"surface1", T::surface1, 0xFFFFFF, 0.06},       {"surface2", T::surface2, 0xFFFFFF, 0.10},
        {"surface3", T::surface3, 0xFFFFFF, 0.16},       {"borderSubtle", T::borderSubtle, 0xFFFFFF, 0.14},
        {"borderStrong", T::borderStrong, 0xFFFFFF, 0.28}, {"textPrimary", T::textPrimary, 0xFFFFFF, 0.96},
        {"textSecondary", T::textSecondary, 0xFFFFFF, 0.72}, {"textMuted", T::textMuted, 0xFFFFFF, 0.50},
        {"success", T::success, 0x3EE6A8, 1},            {"warning", T::warning, 0xFFB84D, 1},
        {"danger", T::danger, 0xFF647C, 1},              {"accentViolet", T::accentViolet, 0xA98BFF, 1},
        {"accentCyan", T::accentCyan, 0x38E8FF, 1},
    };
    for (const Row& row : rows) {
        expectBytes(row.colour, row.hex, row.name);
        EXPECT_DOUBLE_EQ(row.colour.opacity, row.opacity) << row.name;
    }
}

TEST(ZembRGBA, FromHexReadsTheLow24BitsAtTheGivenOpacity) {
    EXPECT_EQ(ZembRGBA::fromHex(0x38E8FF, 1), ZembGlassTokenValues::accentCyan);
    // The top byte 0xAB must be dropped, neither read as an alpha nor spilled into red.
    EXPECT_EQ(ZembRGBA::fromHex(0xAB38E8FF, 1), ZembGlassTokenValues::accentCyan);
    ZembRGBA half = ZembRGBA::fromHex(0x804020, 0.5);
    // 0x804020 splits into 0x80, 0x40 and 0x20, that is 128, 64 and 32, each divided by 255 and
    // not by 256.
    EXPECT_DOUBLE_EQ(half.red, 128 / 255.0);
    EXPECT_DOUBLE_EQ(half.green, 64 / 255.0);
    EXPECT_DOUBLE_EQ(half.blue, 32 / 255.0);
    EXPECT_DOUBLE_EQ(half.opacity, 0.5);
}

TEST(ZembProductPalette, HasTheNinePalettesInOrderWithTheirColours) {
    struct Row {
        const char* raw;
        std::uint32_t accent, topLeft, middle, bottomRight;
    };
    const Row rows[] = {
        {"deepViolet", 0xA98BFF, 0x462A7D, 0x311F59, 0x1D133B},  {"deepCrimson", 0xFF6B9D, 0x7A2248, 0x4A1634, 0x240D1D},
        {"deepAmber", 0xFFA95C, 0x783C1E, 0x4A2515, 0x24130C},   {"deepEmerald", 0x47E6C1, 0x156256, 0x103F3D, 0x0B2124},
        {"deepCobalt", 0x5CC4FF, 0x1D4E89, 0x16335E, 0x0D1C38},  {"deepIndigo", 0x7CA4FF, 0x24347A, 0x182356, 0x0D1433},
        {"deepAbyss", 0x66D9EF, 0x1F4A5C, 0x153445, 0x0C1F2B},   {"deepCoral", 0xF472D0, 0x6E1F63, 0x471645, 0x240B26},
        {"deepCyan", 0x38E8FF, 0x0D5668, 0x0B3A4A, 0x07202B},
    };
    const auto& all = ZembProductPalette::allCases();
    // Fatal on purpose: the loop indexes rows by the position in allCases, so a longer list would
    // read past the table.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t index = 0; index < all.size(); ++index) {
        const Row& row = rows[index];
        ZembProductPalette palette = all[index];
        EXPECT_EQ(palette.rawValue(), row.raw);
        EXPECT_EQ(ZembProductPalette::fromRaw(row.raw), palette);
        expectBytes(palette.accentColor(), row.accent, std::string(row.raw) + " accent");
        auto stops = palette.groundStops();
        expectBytes(stops.topLeft, row.topLeft, std::string(row.raw) + " topLeft");
        expectBytes(stops.middle, row.middle, std::string(row.raw) + " middle");
        expectBytes(stops.bottomRight, row.bottomRight, std::string(row.raw) + " bottomRight");
        // expectBytes ignores opacity, so full opacity is checked here for the accent and the
        // three stops.
        for (const ZembRGBA& colour : {palette.accentColor(), stops.topLeft, stops.middle, stops.bottomRight})
            EXPECT_EQ(colour.opacity, 1) << row.raw;

        // The fixed decimals give the same bytes as the stops.
        const auto rgb = palette.rgbStops();
        const std::uint32_t hexes[] = {row.topLeft, row.middle, row.bottomRight};
        // Rounding to bytes leaves the decimals a tolerance of just under half a step, about
        // 0.00196, on each channel.
        for (int stop = 0; stop < 3; ++stop)
            expectBytes({rgb[stop].r, rgb[stop].g, rgb[stop].b, 1}, hexes[stop], std::string(row.raw) + " rgbStops");
    }
    // These two compare whole ZembRGBA values, not rounded bytes, so accent and token must agree
    // exactly.
    EXPECT_EQ(ZembProductPalette(ZembProductPalette::deepViolet).accentColor(), ZembGlassTokenValues::accentViolet);
    EXPECT_EQ(ZembProductPalette(ZembProductPalette::deepCyan).accentColor(), ZembGlassTokenValues::accentCyan);
    EXPECT_NE(std::hash<ZembProductPalette>()(ZembProductPalette::deepCyan),
              std::hash<ZembProductPalette>()(ZembProductPalette::deepCoral));
}

TEST(ZembProductPalette, TakesOnlyTheExactRawValue) {
    EXPECT_EQ(ZembProductPalette::fromRaw("deepCyan"), ZembProductPalette::deepCyan);
    // Wrong case, an added underscore, a trailing blank and the empty string each have to miss;
    // nothing is trimmed or folded.
    for (const char* wrong : {"DeepCyan", "deepcyan", "deep_Cyan", "deepCyan ", ""})
        EXPECT_FALSE(ZembProductPalette::fromRaw(wrong)) << wrong;
}

TEST(ZembProductPalette, IsWrittenAsItsRawStringAndReadStrictly) {
    nlohmann::json written = ZembProductPalette(ZembProductPalette::deepCoral);
    EXPECT_EQ(written, nlohmann::json("deepCoral"));
    EXPECT_EQ(nlohmann::json("deepCoral").get<ZembProductPalette>(), ZembProductPalette::deepCoral);
    // A string that names no palette gives other_error, while a number or an array gives
    // type_error, even if the array holds a valid name.
    EXPECT_THROW(nlohmann::json("deepcoral").get<ZembProductPalette>(), nlohmann::json::other_error);
    EXPECT_THROW(nlohmann::json(3).get<ZembProductPalette>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json::array({"deepCoral"}).get<ZembProductPalette>(), nlohmann::json::type_error);
}
