#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), padded, without line breaks.
namespace ZembBase64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Strict: the length is a multiple of 4, every character is in the alphabet, and "="
// appears only as one or two final padding characters. Blanks and line breaks
// anywhere, a missing "=" or any other character give nothing. (OpenSSL's block
// decoder skips blanks and so cannot serve here.)
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace ZembBase64
