/*
 * Has libqrencode encode the text, then copies the modules into a vector of its own, so the
 * library's object can be freed on return.
 */
#include "ZembDNS/ViewModel/QRCodeMatrix.hpp"

#include <qrencode.h>

#include <limits>
#include <memory>

std::optional<QRCodeMatrix> QRCodeMatrix::encode(std::string_view text) {
    // The library takes the length as an int, so a longer text would be cut by the cast.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    // Byte mode over the UTF-8 text: the text is carried as given, NUL bytes included.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int width = code->width;
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(width) * width);
    // The library packs several flags into each byte; the lowest bit alone tells dark from light.
    for (std::size_t index = 0; index < dark.size(); ++index)
        dark[index] = code->data[index] & 1;
    return QRCodeMatrix(width, std::move(dark));
}
