/*
 * Writes numbers with std::to_chars into stack buffers and ends each string at the returned
 * pointer, because no terminator is written.
 */
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

#include <charconv>

namespace ZembNumberFormat {

std::string fixed(double value, int fractionDigits) {
    char buffer[512];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    // Text over 512 characters, as with 600 fraction digits, comes back in shortest form instead.
    if (result.ec != std::errc())
        return shortest(value);
    return std::string(buffer, result.ptr);
}

std::string shortest(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string integer(long long value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace ZembNumberFormat
