#include "ZembKit/core/Support/ZembUTF8.hpp"

#include <cstdint>

namespace {

// Length of the valid sequence starting at `position`, or 0 when it is invalid
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t validSequenceLength(std::string_view bytes, std::size_t position) {
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t lead = at(position);
    std::size_t remaining = bytes.size() - position;
    auto continuation = [&](std::size_t i) { return i < remaining && (at(position + i) & 0xC0) == 0x80; };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        std::uint8_t second = at(position + 1);
        if (lead == 0xE0 && second < 0xA0)
            return 0;
        if (lead == 0xED && second > 0x9F)
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        std::uint8_t second = at(position + 1);
        if (lead == 0xF0 && second < 0x90)
            return 0;
        if (lead == 0xF4 && second > 0x8F)
            return 0;
        return 4;
    }
    return 0;
}

}  // namespace

namespace ZembUTF8 {

std::string lossyDecode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t length = validSequenceLength(bytes, position);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++position;
        } else {
            out.append(bytes.substr(position, length));
            position += length;
        }
    }
    return out;
}

bool isValid(std::string_view bytes) {
    for (std::size_t position = 0; position < bytes.size();) {
        std::size_t length = validSequenceLength(bytes, position);
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

}  // namespace ZembUTF8
