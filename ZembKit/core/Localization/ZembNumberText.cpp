/*
 * Writes numbers for display in one of two ways. English and Turkish return early with the
 * locale-free text, while other languages go through an ICU number formatter built for their
 * locale. Where a locale-free text is handed to format(), it is what the user sees if ICU reports
 * an error, so these functions return a text instead of failing. Byte sizes and digit replacement
 * build on decimal() and integer() and get the same treatment from them.
 */
#include "ZembKit/core/Localization/ZembNumberText.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <cmath>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

namespace number = icu::number;

bool localeFree(ZembLanguage language) {
    return language == ZembLanguage::en || language == ZembLanguage::tr;
}

// ICU carries errors in the status instead of throwing, including those from building the
// formatter, so one check after formatting and one after the conversion to UTF-8 are enough.
std::string format(const number::LocalizedNumberFormatter& formatter, double value, const std::string& fallback) {
    UErrorCode status = U_ZERO_ERROR;
    const number::FormattedNumber formatted = formatter.formatDouble(value, status);
    if (U_FAILURE(status))
        return fallback;
    std::string text;
    formatted.toString(status).toUTF8String(text);
    return U_SUCCESS(status) ? text : fallback;
}

// A fixed fraction pads as well as rounds: with two digits, 3 becomes "3,00" in German.
number::LocalizedNumberFormatter fixed(ZembLanguage language, int fractionDigits) {
    return number::NumberFormatter::withLocale(language.locale())
        .precision(number::Precision::fixedFraction(fractionDigits));
}

}  // namespace

std::string ZembNumberText::integer(ZembLanguage language, long long value) {
    const std::string plain = ZembNumberFormat::integer(value);
    if (localeFree(language))
        return plain;
    return format(fixed(language, 0), static_cast<double>(value), plain);
}

std::string ZembNumberText::count(ZembLanguage language, double value) {
    // 9e15 lies just below 2^53, up to which a double holds whole numbers exactly, and well within
    // long long, so the cast loses nothing. NaN and infinity go on to the code below.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9e15)
        return integer(language, static_cast<long long>(value));
    // Rounds to hundredths by scaling: 2.346 becomes 234.6, then 235, then 2.35.
    if (localeFree(language))
        return ZembNumberFormat::shortest(std::round(value * 100) / 100);
    return format(number::NumberFormatter::withLocale(language.locale())
                      .precision(number::Precision::minMaxFraction(0, 2)),
                  value, ZembNumberFormat::shortest(value));
}

std::string ZembNumberText::decimal(ZembLanguage language, double value, int fractionDigits) {
    const std::string plain = ZembNumberFormat::fixed(value, fractionDigits);
    if (localeFree(language))
        return plain;
    return format(fixed(language, fractionDigits), value, plain);
}

std::string ZembNumberText::percent(ZembLanguage language, double percent, int fractionDigits) {
    const std::string plain = ZembNumberFormat::fixed(percent, fractionDigits) + "%";
    if (localeFree(language))
        return plain;
    // The percent unit adds the sign in the locale's form without multiplying by 100, so the value
    // goes in as it is.
    return format(fixed(language, fractionDigits).unit(icu::NoUnit::percent()), percent, plain);
}

std::string ZembNumberText::bytes(ZembLanguage language, long long bytes) {
    if (localeFree(language))
        return ZembByteFormatter::format(bytes);
    // The steps and digits of ZembByteFormatter: 1000-based, one decimal up to MB, two above.
    struct Step {
        double limit;
        double divisor;
        int digits;
        const char* unit;
    };
    static constexpr Step steps[] = {{1e3, 1, 0, "B"}, {1e6, 1e3, 1, "KB"}, {1e9, 1e6, 1, "MB"}, {1e12, 1e9, 2, "GB"}};
    const double value = bytes < 0 ? 0 : static_cast<double>(bytes);
    // The first row whose limit is above the value wins, so the rows must stay in rising order.
    // 1536 passes the 1e3 row and stops at 1e6: 1536 / 1e3 = 1.536, which gives "1,5 KB" in
    // German. Exactly 1000 is already "1,0 KB", and 1e12 and above leave the loop for TB.
    for (const Step& step : steps) {
        if (value < step.limit)
            return decimal(language, step.digits == 0 ? value : value / step.divisor, step.digits) + " " + step.unit;
    }
    return decimal(language, value / 1e12, 2) + " TB";
}

std::string ZembNumberText::digits(ZembLanguage language, std::string_view text) {
    if (localeFree(language) || text.find_first_of("0123456789") == std::string_view::npos)
        return std::string(text);
    std::string shown;
    // Room for digits that take two bytes in UTF-8, as the Arabic ones do.
    shown.reserve(text.size() * 2);
    for (const char c : text) {
        // Each digit is formatted alone, so no grouping mark appears and the zero of "09" stays.
        // Going byte by byte is sound in UTF-8, where the bytes of a longer character lie outside
        // the ASCII range.
        if (c >= '0' && c <= '9')
            shown += integer(language, c - '0');
        else
            shown += c;
    }
    return shown;
}

std::string ZembNumberText::seconds(ZembLanguage language, long long seconds) {
    const std::string plain = ZembNumberFormat::integer(seconds) + "s";
    if (localeFree(language))
        return plain;
    // The short width lets the locale choose the abbreviation and its spacing; the fallback keeps
    // the plain "s".
    return format(fixed(language, 0).unit(icu::MeasureUnit::getSecond()).unitWidth(UNUM_UNIT_WIDTH_SHORT),
                  static_cast<double>(seconds), plain);
}

std::string ZembNumberText::milliseconds(ZembLanguage language, double milliseconds, int fractionDigits) {
    const std::string plain = ZembNumberFormat::fixed(milliseconds, fractionDigits) + " ms";
    if (localeFree(language))
        return plain;
    return format(fixed(language, fractionDigits)
                      .unit(icu::MeasureUnit::getMillisecond())
                      .unitWidth(UNUM_UNIT_WIDTH_SHORT),
                  milliseconds, plain);
}
