/*
 * Trims, splits, classifies and normalises UTF-8 text. Property checks decode code points in place
 * with ICU's UTF-8 macros, while case mapping and composition go through a UTF-16 UnicodeString
 * and back. Lower-casing, folding and composing first look for ASCII-only text and then avoid ICU
 * altogether. Lengths and offsets are 32-bit, as ICU takes them.
 */
#include "ZembKit/core/Support/ZembUnicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"

namespace {

// Tab, the line breaks and U+0085 are control characters to Unicode, not separators, so the
// category test below would miss them.
bool isTrimmed(UChar32 c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

UChar32 firstCodePoint(std::string_view text) {
    if (text.empty())
        return U_SENTINEL;
    int32_t offset = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
    return c;
}

}  // namespace

namespace ZembUnicode {

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // Ill-formed bytes end the trimming and are kept. start moves only after a character has
        // been accepted, so it stays on a character boundary.
        if (c < 0 || !isTrimmed(c))
            break;
        start = next;
    }
    int32_t end = length;
    // start bounds the backward walk: text made only of white space has start == length here and
    // yields an empty string. For " a\n", start is 1 and end is 2, leaving "a".
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmed(c))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::vector<std::string> graphemes(std::string_view text) {
    ZembGraphemeBoundaries boundaries(text);
    std::vector<std::string> out;
    out.reserve(boundaries.count());
    for (std::size_t i = 0; i < boundaries.count(); ++i) {
        // Each cluster runs from its own offset to the next one, so the last pass asks for
        // offset(count()), the end of the final cluster.
        out.emplace_back(text.substr(boundaries.offset(i), boundaries.offset(i + 1) - boundaries.offset(i)));
    }
    return out;
}

bool isLetter(std::string_view grapheme) {
    UChar32 c = firstCodePoint(grapheme);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view grapheme) {
    UChar32 c = firstCodePoint(grapheme);
    // Numeric type is wider than decimal digits: "½" counts as a number too.
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace ZembUnicode

namespace ZembUnicode {

std::string lowercased(std::string_view text) {
    std::string out(text);
    bool ascii = true;
    for (char& c : out) {
        // out may be partly lowered by now, but it is dropped: the ICU path starts again from
        // text.
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (ascii)
        return out;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale avoids language rules such as Turkish, where "I" would become a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

std::string keepingAlphanumerics(std::string_view text) {
    std::string kept;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 scalar;
        U8_NEXT(bytes, offset, length, scalar);
        // U8_NEXT has already moved offset past the bad bytes, so skipping them cannot loop
        // forever.
        if (scalar < 0)
            continue;
        const uint32_t mask = U_GET_GC_MASK(scalar);
        // Marks are kept with letters and numbers so that a decomposed accent is not cut from its
        // base letter.
        if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
            kept.append(text.substr(start, offset - start));
    }
    return kept;
}

}  // namespace ZembUnicode

namespace ZembUnicode {

bool isASCII(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string nfc(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot supply the normalizer, or fails to normalise below, the input comes back
    // unchanged instead of raising an error.
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString composed = normalizer->normalize(unicode, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string caseFolded(std::string_view text) {
    // For ASCII, folding and lower-casing give the same result, so the cheaper byte loop serves.
    if (isASCII(text))
        return lowercased(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Folding can lengthen the text, which lower-casing "ß" would not: "straße" becomes "strasse".
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string folded;
    unicode.toUTF8String(folded);
    return folded;
}

}  // namespace ZembUnicode
