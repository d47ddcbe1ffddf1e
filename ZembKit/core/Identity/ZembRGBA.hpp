#pragma once

#include <cstdint>

// An sRGB colour as plain numbers: red, green and blue in 0...1 and an opacity. The kit
// keeps its colours in this form so code without Qt can name them; the Qt layer turns
// them into QColor.
struct ZembRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // 0xRRGGBB; bits above the low 24 are ignored.
    static constexpr ZembRGBA fromHex(std::uint32_t hex, double opacity = 1) {
        return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, opacity};
    }
    static constexpr ZembRGBA white(double opacity) { return {1, 1, 1, opacity}; }

    bool operator==(const ZembRGBA&) const = default;
};
