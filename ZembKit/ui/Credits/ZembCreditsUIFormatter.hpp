#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// Numbers of the credits views: amounts in the language's own separators, memory sizes, and
// the text of the cap fields both ways. Nothing here reads the process locale.
namespace ZembCreditsUIFormatter {

struct LimitInput {
    bool valid = false;
    // Absent with `valid`: no cap (a blank field or 0).
    std::optional<double> value;
    bool operator==(const LimitInput&) const = default;
};

// Non-finite and negative amounts read 0; whole numbers from 100 up; below it one or two
// decimals unless the amount lies within 0.005 of a whole number.
std::string formatCredits(double amount, ZembLanguage language);
// An amount with its unit as the language writes it: "12.50 cr", German "12,50 cr".
QString creditsAmount(double amount, ZembLanguage language);
// "1.5 GB" from 2^30 bytes up, else "512 MB"; empty for 0 or less.
std::string formatBytes(std::int64_t bytes);
// Blank or 0: no cap. Spaces go, "," reads as "."; the rest must be one whole C-locale number,
// finite and not negative.
LimitInput parseLimitInput(std::string_view text);
// A stored cap as field text: "250", "12.50"; empty for none. A cap above 0 that would
// round to "0" keeps its shortest form, so saving the other field does not drop it.
std::string editableNumberText(std::optional<double> value);
// A ratio as a whole percentage for a spend row: at most 999 (also for NaN), halves away
// from zero, saturating far below the 64-bit range.
long long percentage(double ratio);

inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace ZembCreditsUIFormatter
