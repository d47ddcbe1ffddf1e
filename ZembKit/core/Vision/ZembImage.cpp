/*
 * Checks a bitmap's layout and reads one pixel's brightness; luma() tests neither its coordinates
 * nor the layout, so isValid() must hold first.
 */
#include "ZembKit/core/Vision/ZembImage.hpp"

#include <limits>

bool ZembImage::isValid() const {
    if (width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    const auto rowBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    // Both factors are below 2^31 · 4, so the product cannot wrap around.
    const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(height);
    return total <= std::numeric_limits<std::size_t>::max() && pixels.size() == total;
}

float ZembImage::luma(int x, int y) const {
    // With width 4 and 3 bytes per pixel, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
    const std::size_t offset =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
        static_cast<std::size_t>(bytesPerPixel);
    if (bytesPerPixel == 1)
        return pixels[offset];
    return 0.299f * pixels[offset] + 0.587f * pixels[offset + 1] + 0.114f * pixels[offset + 2];
}
