/*
 * Encodes a text into a module matrix and paints it as an 8-bit grey image, with one whole pixel
 * factor for modules and quiet zone alike. The result can therefore be smaller than the requested
 * size, or larger when the factor is held at 1.
 */
#include "ZembDNS/Widgets/ZembDNSQRCodeRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ZembDNSQRCodeRenderer {

int scaleFactor(int extent, double requestedSize) {
    // Written as a negated comparison so that NaN is refused too.
    if (extent <= 0 || !(requestedSize > 0))
        return 1;
    // A code of 21 modules has an extent of 29; at 200 pixels, 200 / 29 = 6.9 gives factor 6 and
    // an image 174 pixels wide.
    return std::max(1, static_cast<int>(std::floor(requestedSize / extent)));
}

std::optional<QImage> renderImage(const QRCodeMatrix& code, double requestedSize) {
    const int modules = code.width();
    const int extent = modules + 2 * quietZoneModules;
    const int factor = scaleFactor(extent, requestedSize);
    QImage image(extent * factor, extent * factor, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (!code.isDark(x, y))
                continue;
            const int left = (x + quietZoneModules) * factor;
            const int top = (y + quietZoneModules) * factor;
            for (int row = top; row < top + factor; ++row)
                std::fill_n(image.scanLine(row) + left, factor, uchar(0));
        }
    }
    return image;
}

std::optional<QImage> renderImage(std::string_view text, double requestedSize) {
    const std::optional<QRCodeMatrix> code = QRCodeMatrix::encode(text);
    if (!code)
        return std::nullopt;
    return renderImage(*code, requestedSize);
}

}  // namespace ZembDNSQRCodeRenderer
