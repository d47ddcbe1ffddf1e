/*
 * Writes time points as ISO 8601 text in UTC and reads such text back. Formatting splits the time
 * into a calendar date and a time of day. Parsing checks the fixed positions first, then the
 * optional fraction and the required zone, and converts to the clock's type only after a range
 * check.
 */
#include "ZembKit/core/Support/ZembISO8601.hpp"

#include <cstdio>

namespace {

// Reads exactly count digits. On failure it clears ok and returns 0, and it never sets ok back to
// true, so a caller can make several calls and test the flag once.
int digitsAt(std::string_view text, std::size_t position, std::size_t count, bool& ok) {
    int value = 0;
    if (position + count > text.size()) {
        ok = false;
        return 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[position + i];
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string formatParts(ZembISO8601::TimePoint time, bool fractional) {
    using namespace std::chrono;
    // floor rounds towards the past, so times before 1970 still get a time of day from 0 to 24
    // hours: one second before the epoch is 1969-12-31T23:59:59Z.
    auto day = floor<days>(time);
    year_month_day date{day};
    // Cuts to milliseconds without rounding up, so .9996 prints as .999.
    hh_mm_ss clock{floor<milliseconds>(time - day)};
    char buffer[40];
    int length =
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()));
    std::string text(buffer, static_cast<std::size_t>(length));
    if (fractional) {
        std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(clock.subseconds().count()));
        text += buffer;
    }
    return text + "Z";
}

}  // namespace

namespace ZembISO8601 {

std::string format(TimePoint time) {
    return formatParts(time, false);
}
std::string formatWithFractionalSeconds(TimePoint time) {
    return formatParts(time, true);
}

std::optional<TimePoint> parse(std::string_view text) {
    using namespace std::chrono;
    bool ok = true;
    // The shortest valid text is 19 characters plus "Z". The length is tested first, which makes
    // the fixed indexes below valid.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    int y = digitsAt(text, 0, 4, ok);
    int mo = digitsAt(text, 5, 2, ok);
    int d = digitsAt(text, 8, 2, ok);
    int h = digitsAt(text, 11, 2, ok);
    int mi = digitsAt(text, 14, 2, ok);
    int s = digitsAt(text, 17, 2, ok);
    // Second 60 is accepted for leap seconds; the sum below carries it into the next minute.
    if (!ok || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Rejects dates the calendar lacks, such as month 13 or 30 February.
    if (!date.ok())
        return std::nullopt;

    std::size_t position = 19;
    nanoseconds fraction{0};
    if (position < text.size() && text[position] == '.') {
        ++position;
        std::size_t start = position;
        long long scale = 1'000'000'000;
        long long value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Each digit is worth a tenth of the one before: ".25" gives 200,000,000 + 50,000,000
            // nanoseconds. Digits after the ninth are skipped.
            if (scale > 1) {
                scale /= 10;
                value += (text[position] - '0') * scale;
            }
            ++position;
        }
        if (position == start)
            return std::nullopt;
        fraction = nanoseconds{value};
    }
    minutes offset{0};
    if (position < text.size() && (text[position] == 'Z' || text[position] == 'z')) {
        ++position;
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        int sign = text[position] == '-' ? -1 : 1;
        ++position;
        int oh = digitsAt(text, position, 2, ok);
        position += 2;
        // The colon is optional, so +05:30 and +0530 both read as 330 minutes.
        if (position < text.size() && text[position] == ':')
            ++position;
        int om = digitsAt(text, position, 2, ok);
        position += 2;
        if (!ok || oh > 23 || om > 59)
            return std::nullopt;
        offset = minutes{sign * (oh * 60 + om)};
    } else {
        return std::nullopt;
    }
    if (position != text.size())
        return std::nullopt;
    // Subtracting the offset gives UTC: 12:00+02:00 becomes 10:00.
    const auto instant = sys_days{date} + hours{h} + minutes{mi} + seconds{s} - offset;
    // The clock counts nanoseconds in 64 bits (about 1678 to 2261); a date outside that
    // has no time point, and converting it anyway would overflow.
    constexpr auto earliest = time_point_cast<seconds>(system_clock::time_point::min()) + seconds{1};
    // The one-second margin leaves room for the fraction, which is added after this check.
    constexpr auto latest = time_point_cast<seconds>(system_clock::time_point::max()) - seconds{1};
    if (instant < earliest || instant > latest)
        return std::nullopt;
    return time_point_cast<system_clock::duration>(instant) + fraction;
}

}  // namespace ZembISO8601
