#pragma once

#include <cstdint>
#include <vector>

// A bitmap handed to the image services: rows from top to bottom, pixels tightly
// packed, 1 (grey), 3 (red, green, blue) or 4 (red, green, blue, alpha) bytes each.
struct ZembImage {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    std::vector<std::uint8_t> pixels;

    // A positive size, a known pixel layout and exactly width × height pixels.
    bool isValid() const;
    // The brightness of one pixel, 0 to 255 (Rec. 601 weights; alpha is ignored).
    float luma(int x, int y) const;

    bool operator==(const ZembImage&) const = default;
};

// A point offset in pixels: dx to the right, dy upwards.
struct ZembVector {
    double dx = 0;
    double dy = 0;

    bool operator==(const ZembVector&) const = default;
};

// A rectangle by its origin (lower-left corner) and size.
struct ZembRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ZembRect&) const = default;
};
