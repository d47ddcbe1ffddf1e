/*
 * Splits text into lines by scanning its bytes for UTF-8 encoded line terminators.
 */
#include "dns-core/config/TextLines.hpp"

namespace TextLines {

std::size_t terminatorLength(std::string_view text, std::size_t position) {
    if (position >= text.size())
        return 0;
    // Reads past the end give 0, so a sequence cut short at the end never matches. The unsigned
    // type lets bytes above 0x7F compare equal to constants such as 0xC2.
    auto byte = [&](std::size_t offset) -> unsigned char {
        return position + offset < text.size() ? static_cast<unsigned char>(text[position + offset]) : 0;
    };
    unsigned char c = byte(0);
    if (c == '\r')
        return byte(1) == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f')
        return 1;
    if (c == 0xC2 && byte(1) == 0x85)
        return 2;
    if (c == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
        return 3;
    return 0;
}

// The views point into the caller's text, which must outlive them. "a\r\n\nb" gives "a", "" and
// "b"; empty text gives no lines.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = terminatorLength(text, position);
        if (length == 0) {
            ++position;
            continue;
        }
        lines.push_back(text.substr(start, position - start));
        position += length;
        start = position;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

}  // namespace TextLines
