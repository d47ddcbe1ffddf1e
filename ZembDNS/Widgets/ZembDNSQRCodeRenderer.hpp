#pragma once

#include <QImage>

#include <optional>
#include <string_view>

#include "ZembDNS/ViewModel/QRCodeMatrix.hpp"

// Draws a QR code black on white (the code of a text: QRCodeMatrix, error correction M). Every
// module becomes a square of a whole number of pixels, so scanners read it at any size.
// The image carries the standard quiet zone of 4 white modules on each side.
namespace ZembDNSQRCodeRenderer {

inline constexpr int quietZoneModules = 4;

// The whole factor for an extent of `extent` modules at about `requestedSize` pixels:
// floor(requestedSize / extent), at least 1.
int scaleFactor(int extent, double requestedSize);

// Nothing for an empty text or one the code cannot hold.
std::optional<QImage> renderImage(std::string_view text, double requestedSize);
std::optional<QImage> renderImage(const QRCodeMatrix& code, double requestedSize);

}  // namespace ZembDNSQRCodeRenderer
