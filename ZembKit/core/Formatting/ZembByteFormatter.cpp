/*
 * Turns sizes, rates and durations into short display texts and wraps text for a CSV cell. The
 * functions share no state and do not call one another: each settles its edge cases, picks a form
 * by comparing from the smallest upwards, and leaves the digits to ZembNumberFormat.
 */
#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"

#include <cmath>
#include <limits>

#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

// Zero-padded to two digits, as "%02d" prints a non-negative number.
std::string twoDigits(std::int64_t value) {
    std::string text = ZembNumberFormat::integer(value);
    return text.size() < 2 ? "0" + text : text;
}

}  // namespace

namespace ZembByteFormatter {

std::string format(std::int64_t bytes) {
    // Negative sizes end in this branch as "0 B", so the steps below only see 1'000 or more.
    if (bytes < 1'000)
        return ZembNumberFormat::integer(bytes < 0 ? 0 : bytes) + " B";
    double n = static_cast<double>(bytes);
    if (bytes < 1'000'000)
        return ZembNumberFormat::fixed(n / 1e3, 1) + " KB";
    if (bytes < 1'000'000'000)
        return ZembNumberFormat::fixed(n / 1e6, 1) + " MB";
    if (bytes < 1'000'000'000'000)
        return ZembNumberFormat::fixed(n / 1e9, 2) + " GB";
    return ZembNumberFormat::fixed(n / 1e12, 2) + " TB";
}

double savingsPercent(std::int64_t original, std::int64_t optimized) {
    // Keeps zero out of the divisor. The result is negative when the size grew: 100 to 150 gives
    // -50.
    if (original <= 0)
        return 0;
    // In doubles, so a difference beyond the 64-bit range cannot overflow.
    return (static_cast<double>(original) - static_cast<double>(optimized)) / static_cast<double>(original) *
           100;
}

std::string formatDuration(double seconds) {
    std::int64_t total = 0;
    // As a double this literal is 2^63, so whatever reaches llround below fits in 64 bits.
    // Not-a-number fails both comparisons and leaves 0.
    if (seconds >= 9223372036854775807.0) {
        total = std::numeric_limits<std::int64_t>::max();
    } else if (seconds > 0) {
        total = std::llround(seconds);  // halves away from zero
    }
    // Split after rounding, so 3599.5 becomes 3600 and prints "1:00:00"; 3725 gives 1 hour, 125 /
    // 60 = 2 minutes and 5 seconds, "1:02:05".
    std::int64_t hours = total / 3600;
    std::int64_t minutes = total % 3600 / 60;
    std::int64_t secs = total % 60;
    if (total < 3600)
        return twoDigits(minutes) + ":" + twoDigits(secs);
    return ZembNumberFormat::integer(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
}

std::string formatRate(double bytesPerSecond) {
    // Not-a-number must be replaced here: it fails every comparison below and would fall through
    // to the GB line.
    double rate = std::isnan(bytesPerSecond) || bytesPerSecond < 0 ? 0 : bytesPerSecond;
    if (rate < 1e3)
        return ZembNumberFormat::integer(std::llround(rate)) + " B/s";
    if (rate < 1e6)
        return ZembNumberFormat::fixed(rate / 1e3, 1) + " KB/s";
    if (rate < 1e9)
        return ZembNumberFormat::fixed(rate / 1e6, 1) + " MB/s";
    return ZembNumberFormat::fixed(rate / 1e9, 2) + " GB/s";
}

std::string csvSafeField(std::string_view text) {
    std::string field = "\"";
    // Judged on the first byte, so a leading "\r\n" or a sign followed by a combining
    // mark is guarded too.
    if (!text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                          text.front() == '@' || text.front() == '\t' || text.front() == '\r')) {
        field += '\'';
    }
    for (char c : text) {
        // A quote inside the cell is written twice, so a"b comes out as "a""b".
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + "\"";
}

}  // namespace ZembByteFormatter
