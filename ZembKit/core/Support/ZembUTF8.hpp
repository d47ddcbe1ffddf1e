#pragma once

#include <string>
#include <string_view>

namespace ZembUTF8 {

// The bytes as UTF-8 text, each invalid or truncated sequence replaced by U+FFFD, as
// a lossy decoding of program output or downloaded text needs.
std::string lossyDecode(std::string_view bytes);
bool isValid(std::string_view bytes);

}  // namespace ZembUTF8
