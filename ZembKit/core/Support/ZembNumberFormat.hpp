#pragma once

#include <string>

// Number text that never depends on the C or C++ locale: Qt sets the C locale from the
// user's, which would turn "1.5" into "1,5" under a Turkish or German locale.
namespace ZembNumberFormat {

// Fixed notation with exactly `fractionDigits` digits after the point ("1.50").
std::string fixed(double value, int fractionDigits);
// The shortest text that reads back as the same double ("0.1", "42").
std::string shortest(double value);
std::string integer(long long value);

}  // namespace ZembNumberFormat
