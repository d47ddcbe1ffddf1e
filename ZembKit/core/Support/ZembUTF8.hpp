#pragma once

#include <string>
#include <string_view>

namespace ZembUTF8 {

// The bytes as UTF-8 text, each invalid or truncated sequence replaced by U+FFFD, as
// a lossy decoding of program output or downloaded text needs.
std::string lossyDecode(std::string_view bytes);
bool isValid(std::string_view bytes);
// The text's first `maxBytes` bytes or fewer, never ending inside a character's sequence.
std::string_view prefix(std::string_view text, std::size_t maxBytes);

}  // namespace ZembUTF8
