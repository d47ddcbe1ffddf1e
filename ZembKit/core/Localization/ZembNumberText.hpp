#pragma once

#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// Numbers a user reads, in the interface language's own form: German "1.234", "16,4 %",
// "0,2 ms"; Arabic in its digits. English and Turkish keep the locale-free form their texts
// are written with ("1234", "16.4%"). What is copied, exported, stored or printed by the
// command-line tool never comes from here: it uses ZembNumberFormat.
namespace ZembNumberText {

std::string integer(ZembLanguage language, long long value);
// A whole count as integer(); any other value with the fraction digits it needs (up to two).
std::string count(ZembLanguage language, double value);
// Exactly `fractionDigits` digits after the decimal mark.
std::string decimal(ZembLanguage language, double value, int fractionDigits);
// `percent` is already a percentage: 16.4 gives "16.4%", German "16,4 %".
std::string percent(ZembLanguage language, double percent, int fractionDigits);
// A size in decimal units as ZembByteFormatter writes it ("512 B", "1.5 KB", "2.25 GB"),
// the number in the language's form (German "1,5 KB"), the unit as it is.
std::string bytes(ZembLanguage language, long long bytes);
// A duration in milliseconds: "3 ms", German "0,2 ms".
std::string milliseconds(ZembLanguage language, double milliseconds, int fractionDigits);
// Whole seconds, as a record's time to live is shown: "300s", German "300 Sek.", Arabic "٣٠٠ ث".
std::string seconds(ZembLanguage language, long long seconds);
// `text` with each ASCII digit written in the language's own digits and the rest as it is:
// a clock time "09:41:07", Arabic "٠٩:٤١:٠٧".
std::string digits(ZembLanguage language, std::string_view text);

}  // namespace ZembNumberText
