#pragma once

#include <string_view>

// The text without white space and line breaks at either end, Unicode ones included
// (no-break space, line separator, …), as version texts from outside are trimmed.
std::string_view zembTrimmedWhitespace(std::string_view text);
