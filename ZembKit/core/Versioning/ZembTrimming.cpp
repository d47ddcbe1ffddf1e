/*
 * Trims by moving an index inward from each end, one code point at a time, and returns a view into
 * the caller's buffer, which must outlive it.
 */
#include "ZembKit/core/Versioning/ZembTrimming.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

std::string_view zembTrimmedWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // Malformed UTF-8 decodes as a negative value and ends the trimming there.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}
