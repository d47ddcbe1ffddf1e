/*
 * Builds the text shown on screen from call-site strings, templates and counts, and turns shown
 * text back into plain text. fill() is the one place where placeholders are replaced: the template
 * functions and zembPlural() differ only in the pattern they choose and in whether values are
 * isolated. join() does the same for composed lines. zembPlural() asks the plural rules for a
 * category and the localization store for the forms, and falls back to the English pair. Nothing
 * here keeps state between calls; the catalogs are reached through the store's shared instance.
 */
#include "ZembKit/core/Localization/ZembText.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembParagraphDirection.hpp"
#include "ZembKit/core/Localization/ZembPluralRules.hpp"

namespace {

// Each of the two marks takes three bytes in UTF-8, which the size sums below count on.
constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popDirectionalIsolate = "\u2069";

// Copies the pattern from left to right and never rescans an inserted value, so a value that
// itself contains "{1}" appears literally. Values needs size() and a random-access begin(), which
// both an initializer_list and a vector have.
template <typename Values>
std::string fill(std::string_view pattern, const Values& values, bool isolate) {
    std::string text;
    text.reserve(pattern.size());
    std::size_t position = 0;
    while (position < pattern.size()) {
        const std::size_t open = pattern.find('{', position);
        if (open == std::string_view::npos)
            break;
        std::size_t close = open + 1;
        while (close < pattern.size() && pattern[close] >= '0' && pattern[close] <= '9')
            ++close;
        text.append(pattern.substr(position, open - position));
        // "{n}" with a value of that number; anything else stays as written
        if (close > open + 1 && close - open <= 4 && close < pattern.size() && pattern[close] == '}') {
            // The length test above allows at most three digits, so std::stoul neither throws nor
            // overflows here: for "{12}" at 0, close is 3 and the index is 12.
            const std::size_t index = std::stoul(std::string(pattern.substr(open + 1, close - open - 1)));
            if (index < values.size()) {
                const std::string_view value = *(values.begin() + index);
                text.append(isolate ? zembIsolate(value) : std::string(value));
                position = close + 1;
                continue;
            }
        }
        // Only the brace is written and the search resumes right after it, so a placeholder
        // directly behind a stray brace still counts: "{{0}" with the value "x" gives "{x".
        text.push_back('{');
        position = open + 1;
    }
    text.append(pattern.substr(position));
    return text;
}

// Isolation and the leading mark are decided once for the whole line: a right-to-left language
// whose pieces are all Latin gets the plain join. An empty piece still gets its separator, so
// callers leave out pieces they don't want shown.
template <typename Pieces>
std::string join(const Pieces& pieces, std::string_view separator, ZembLanguage language) {
    // The catalog leads a right-to-left text that a Latin word begins with its mark; a
    // composed text begins with whatever its first piece does, so it is led here.
    const bool rightToLeft = language.isRTL() && std::any_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
                                 return ZembParagraphDirection::holdsRightToLeftLetters(piece);
                             });
    std::string text;
    if (rightToLeft)
        text.append(ZembParagraphDirection::rightToLeftMark);
    bool first = true;
    for (std::string_view piece : pieces) {
        if (!first)
            text.append(separator);
        first = false;
        text.append(rightToLeft ? zembIsolate(piece) : std::string(piece));
    }
    return text;
}

}  // namespace

std::string zembJoined(std::initializer_list<std::string_view> pieces, std::string_view separator,
                       ZembLanguage language) {
    return join(pieces, separator, language);
}

std::string zembJoined(const std::vector<std::string>& pieces, std::string_view separator, ZembLanguage language) {
    return join(pieces, separator, language);
}

std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language) {
    return ZembLocalizationStore::shared().resolve(key, en, tr, language);
}

std::string zembTemplate(std::string_view pattern, std::initializer_list<std::string_view> values) {
    return fill(pattern, values, false);
}

std::string zembTemplate(std::string_view pattern, const std::vector<std::string_view>& values) {
    return fill(pattern, values, false);
}

std::string zembIsolatedTemplate(std::string_view pattern, const std::vector<std::string_view>& values) {
    return fill(pattern, values, true);
}

std::string zembIsolate(std::string_view value) {
    // A value that already carries the pair comes back unchanged, so isolating at the call site
    // and again in fill() doesn't nest the marks.
    if (value.starts_with(firstStrongIsolate) && value.ends_with(popDirectionalIsolate) &&
        value.size() >= firstStrongIsolate.size() + popDirectionalIsolate.size())
        return std::string(value);
    std::string text;
    text.reserve(value.size() + 6);
    text.append(firstStrongIsolate).append(value).append(popDirectionalIsolate);
    return text;
}

// Strips one pair at most. The result is a view into the caller's text and is valid only as long
// as that text is.
std::string_view zembUnisolated(std::string_view text) {
    if (text.size() >= firstStrongIsolate.size() + popDirectionalIsolate.size() &&
        text.starts_with(firstStrongIsolate) && text.ends_with(popDirectionalIsolate)) {
        text.remove_prefix(firstStrongIsolate.size());
        text.remove_suffix(popDirectionalIsolate.size());
    }
    return text;
}

std::string zembPlainText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    // char may be signed, and a byte such as 0xE2 would then compare as negative; the cast makes
    // the comparisons below work.
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t at = 0; at < text.size();) {
        // The bound is tested before the bytes are read, so a sequence cut off at the end of the
        // text is copied rather than read past. U+200F, for example, is E2 80 8F.
        if (at + 2 < text.size() && byte(at) == 0xE2 &&
            ((byte(at + 1) == 0x80 && (byte(at + 2) == 0x8E || byte(at + 2) == 0x8F ||
                                       (byte(at + 2) >= 0xAA && byte(at + 2) <= 0xAE))) ||
             (byte(at + 1) == 0x81 && byte(at + 2) >= 0xA6 && byte(at + 2) <= 0xA9))) {
            at += 3;  // U+200E, U+200F, U+202A–U+202E, U+2066–U+2069
            continue;
        }
        if (at + 1 < text.size()) {
            if (byte(at) == 0xD8 && byte(at + 1) == 0x9C) {
                at += 2;  // U+061C ARABIC LETTER MARK
                continue;
            }
            if ((byte(at) == 0xD9 && byte(at + 1) >= 0xA0 && byte(at + 1) <= 0xA9) ||
                (byte(at) == 0xDB && byte(at + 1) >= 0xB0 && byte(at + 1) <= 0xB9)) {
                // The low four bits of the second byte are the digit: U+0663 is D9 A3, and A3 & 0F
                // gives 3.
                plain.push_back(static_cast<char>('0' + (byte(at + 1) & 0x0F)));  // U+0660…, U+06F0…
                at += 2;
                continue;
            }
        }
        // Other characters pass through byte by byte. Their continuation bytes lie in 80–BF and so
        // can't be taken for one of the lead bytes tested above.
        plain.push_back(text[at++]);
    }
    return plain;
}

std::string zembPlainTemplate(const std::function<std::string(const std::vector<std::string_view>& standIns)>& translate,
                              const std::vector<std::string_view>& values) {
    // U+E000, U+E001, …: no catalog writes them, and zembPlainText() leaves them alone.
    std::vector<std::string> standIns;
    for (std::size_t index = 0; index < values.size() && index < 0x1000; ++index) {
        const auto point = static_cast<unsigned>(0xE000 + index);
        standIns.push_back({static_cast<char>(0xE0 | (point >> 12)), static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                            static_cast<char>(0x80 | (point & 0x3F))});
    }
    const std::string plain = zembPlainText(translate(std::vector<std::string_view>(standIns.begin(), standIns.end())));
    // Each stand-in where the translation put it; the values themselves are never searched.
    std::string text;
    text.reserve(plain.size());
    for (std::size_t at = 0; at < plain.size();) {
        const auto standIn = std::find_if(standIns.begin(), standIns.end(), [&](const std::string& candidate) {
            return plain.compare(at, candidate.size(), candidate) == 0;
        });
        if (standIn == standIns.end()) {
            text.push_back(plain[at++]);
            continue;
        }
        text.append(values[static_cast<std::size_t>(standIn - standIns.begin())]);
        at += standIn->size();
    }
    return text;
}

// The result is a lookup key built from the English wording, so changing either English form also
// changes the key a catalog entry has to match.
std::string zembPluralKey(std::string_view enOne, std::string_view enOther) {
    return ZembPluralRules::write({{"one", std::string(enOne)}, {"other", std::string(enOther)}});
}

std::string zembPlural(double count, std::string_view enOne, std::string_view enOther, std::string_view tr,
                       std::initializer_list<std::string_view> values, ZembLanguage language) {
    // Uses the English category whatever the language, because it is also the fallback for a
    // language without forms: 1 picks enOne, 0 and 2 pick enOther. Values stay without isolates
    // here.
    const auto english = [&] {
        return fill(ZembPluralRules::category(ZembLanguage::en, count) == "one" ? enOne : enOther, values, false);
    };
    if (language == ZembLanguage::en)
        return english();
    // Turkish has one form, so no category is asked for; an empty text falls back to the English
    // plural.
    if (language == ZembLanguage::tr)
        return fill(tr.empty() ? enOther : tr, values, false);
    const auto forms = ZembLocalizationStore::shared().pluralForms(zembPluralKey(enOne, enOther), language);
    if (!forms)
        return english();
    // The count only chooses the form and is not inserted, so the caller must pass values that
    // agree with it.
    std::string text = fill(ZembPluralRules::select(*forms, ZembPluralRules::category(language, count)), values, true);
    return language.isRTL() ? ZembParagraphDirection::rightToLeft(text) : text;
}

std::string zembPlural(double count, std::string_view enOne, std::string_view enOther, std::string_view tr,
                       ZembLanguage language) {
    // The string must outlive the call below, which receives only a view of it.
    const std::string number = ZembNumberText::count(language, count);
    return zembPlural(count, enOne, enOther, tr, {number}, language);
}
