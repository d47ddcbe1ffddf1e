#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over UTF-8, with ICU's character properties.
namespace ZembUnicode {

// Strips white space and line breaks (general category Z, U+0009–U+000D, U+0085) from
// both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// The user-perceived characters (extended grapheme clusters) of the text.
std::vector<std::string> graphemes(std::string_view text);

// Whether a user-perceived character is a letter (its first code point is Alphabetic)
// or a number (its first code point has a numeric type).
bool isLetter(std::string_view grapheme);
bool isNumber(std::string_view grapheme);

}  // namespace ZembUnicode

namespace ZembUnicode {

// Full Unicode lower-casing without a locale's special rules (so "I" is "i" in every
// language); ASCII-only text takes a fast path.
std::string lowercased(std::string_view text);

// Letters, marks and numbers of any script, in order; everything else (spaces,
// punctuation, symbols, and bytes that are not UTF-8) is dropped.
std::string keepingAlphanumerics(std::string_view text);

// Canonical composition (NFC): texts that are canonically equivalent (a precomposed and a
// decomposed accented letter) come out byte for byte alike. Bytes that are not UTF-8 become
// U+FFFD. ASCII-only and already composed text is returned as is.
std::string nfc(std::string_view text);

// Full Unicode case folding without a locale's special rules, for comparing texts while
// ignoring letter case ("STRASSE" and "straße" fold alike; "I" folds to "i" everywhere).
std::string caseFolded(std::string_view text);

// Whether every byte is ASCII, so that the three forms above are plain byte work.
bool isASCII(std::string_view text);

}  // namespace ZembUnicode
