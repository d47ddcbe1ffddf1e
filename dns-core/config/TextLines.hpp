#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Lines of tool output and system files, where any Unicode line terminator ends a line.
namespace TextLines {

// The length in bytes of the line terminator at `position` (CR LF counts as one), or 0.
// Terminators: LF, VT, FF, CR, NEL (U+0085), LS (U+2028), PS (U+2029).
std::size_t terminatorLength(std::string_view text, std::size_t position);

// The lines without their terminators; a final terminator opens no empty last line.
std::vector<std::string_view> split(std::string_view text);

}  // namespace TextLines
