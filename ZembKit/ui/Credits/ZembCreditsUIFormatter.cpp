#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <unicode/numberformatter.h>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace ZembCreditsUIFormatter {

namespace {

// Whether a double lies inside the range of a signed 64-bit integer (2^63 itself does not).
bool fitsInt64(double value) {
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string formatCredits(double amount, ZembLanguage language) {
    // Negative zero counts as negative: it must read "0", never "-0".
    if (!std::isfinite(amount) || !(amount > 0))
        amount = 0;
    const double whole = std::round(amount);
    const double distance = std::fabs(whole - amount);
    int minimumDigits = 0;
    int maximumDigits = 0;
    if (amount < 100) {
        minimumDigits = distance >= 0.005 ? 1 : 0;
        maximumDigits = distance >= 0.005 ? 2 : 1;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::string raw(language.rawValue());
    const icu::Locale locale = icu::Locale::forLanguageTag(raw, status);
    if (U_SUCCESS(status)) {
        // A new formatter per call, as the views ask for one: no shared state between threads.
        const icu::number::LocalizedNumberFormatter formatter =
            icu::number::NumberFormatter::withLocale(locale)
                .precision(icu::number::Precision::minMaxFraction(minimumDigits, maximumDigits))
                .roundingMode(UNUM_ROUND_HALFEVEN);
        const icu::UnicodeString text = formatter.formatDouble(amount, status).toString(status);
        if (U_SUCCESS(status) && !text.isEmpty()) {
            std::string result;
            text.toUTF8String(result);
            return result;
        }
    }
    return ZembNumberFormat::fixed(amount, 1);
}

QString creditsAmount(double amount, ZembLanguage language) {
    const std::string number = formatCredits(amount, language);
    return qt(zembText(zembTemplate("{0} cr", {number}), zembTemplate("{0} kr", {number}), std::nullopt, language));
}

std::string formatBytes(std::int64_t bytes) {
    if (bytes <= 0)
        return {};
    const double gigabytes = static_cast<double>(bytes) / 1073741824.0;
    if (gigabytes >= 1)
        return ZembNumberFormat::fixed(gigabytes, 1) + " GB";
    return ZembNumberFormat::fixed(static_cast<double>(bytes) / 1048576.0, 0) + " MB";
}

LimitInput parseLimitInput(std::string_view text) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return {true, std::nullopt};
    std::string number;
    number.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == ' ')
            continue;
        number.push_back(c == ',' ? '.' : c);
    }
    // strtod would skip leading blanks of its own; the trimmed text has none, and a tab or
    // line break left inside stops it before the end.
    char* end = nullptr;
    const double value = ::strtod_l(number.c_str(), &end, cLocale());
    if (number.empty() || end != number.c_str() + number.size())
        return {false, std::nullopt};
    if (std::isnan(value) || value < 0 || std::isinf(value))
        return {false, std::nullopt};
    if (value == 0)
        return {true, std::nullopt};
    return {true, value};
}

std::string editableNumberText(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value <= 0)
        return {};
    const double whole = std::round(*value);
    if (std::fabs(whole - *value) < 0.005) {
        // A cap below 0.005 would show as "0" and save back as no cap.
        if (whole == 0)
            return ZembNumberFormat::shortest(*value);
        if (fitsInt64(whole))
            return ZembNumberFormat::integer(static_cast<long long>(whole));
        return ZembNumberFormat::fixed(*value, 0);
    }
    return ZembNumberFormat::fixed(*value, 2);
}

long long percentage(double ratio) {
    const double percent = std::round(ratio * 100);
    if (std::isnan(percent) || percent >= 999)
        return 999;
    if (!fitsInt64(percent))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(percent);
}

}  // namespace ZembCreditsUIFormatter
