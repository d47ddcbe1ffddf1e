#include "ZembKit/core/Support/ZembUTF8.hpp"

#include <cstdint>

namespace {

// How many bytes at `position` form one unit: a whole valid sequence (valid = true), or
// the maximal subpart of an ill-formed one, which becomes one U+FFFD as Unicode and
// WHATWG recommend ("E2 82 5A" is one replacement and "Z"). Overlong forms, surrogates
// and code points past U+10FFFF are ill-formed from their first byte.
std::size_t unitLength(std::string_view bytes, std::size_t position, bool& valid) {
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[position + i]); };
    std::size_t remaining = bytes.size() - position;
    std::uint8_t lead = at(0);
    valid = false;
    if (lead < 0x80) {
        valid = true;
        return 1;
    }
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= remaining)
            return i;
        std::uint8_t byte = at(i);
        bool inRange = i == 1 ? (byte >= low && byte <= high) : (byte & 0xC0) == 0x80;
        if (!inRange)
            return i;
    }
    valid = true;
    return length;
}

}  // namespace

namespace ZembUTF8 {

std::string lossyDecode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        bool valid;
        std::size_t length = unitLength(bytes, position, valid);
        if (valid) {
            out.append(bytes.substr(position, length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        position += length;
    }
    return out;
}

bool isValid(std::string_view bytes) {
    for (std::size_t position = 0; position < bytes.size();) {
        bool valid;
        position += unitLength(bytes, position, valid);
        if (!valid)
            return false;
    }
    return true;
}

std::string_view prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Back over continuation bytes to the start of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace ZembUTF8
