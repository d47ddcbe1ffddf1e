#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A text as the modules of a QR code (libqrencode, byte mode, error correction M), without
// the quiet zone. Drawing is the views' business; whether a text fits is the view model's.
class QRCodeMatrix {
public:
    // Nothing for an empty text or one no QR code version can hold at level M.
    static std::optional<QRCodeMatrix> encode(std::string_view text);

    // Modules per side.
    int width() const { return width_; }
    bool isDark(int x, int y) const { return dark_[static_cast<std::size_t>(y) * width_ + x] != 0; }

private:
    QRCodeMatrix(int width, std::vector<std::uint8_t> dark) : width_(width), dark_(std::move(dark)) {}

    int width_ = 0;
    std::vector<std::uint8_t> dark_;  // row by row, 1 for a dark module
};
