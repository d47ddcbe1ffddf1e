#include "ZembKit/ui/ZembLineBreaks.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr char16_t wordJoiner = 0x2060;

bool isKana(char16_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

// The characters between which Qt breaks and Japanese may not: ideographs (and their
// surrogate halves), kana, and the CJK marks and punctuation among them.
bool isEastAsian(char16_t c) {
    return isKana(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0xD800 && c <= 0xDFFF);
}

// The character next to `at` in the direction `step`, past directional marks and isolates
// (a value placed into a template is isolated: "書き換え \u20682\u2069 件"); none at an end.
QChar beside(const QString& text, qsizetype at, int step) {
    for (qsizetype index = at + step; index >= 0 && index < text.size(); index += step) {
        const char16_t c = text.at(index).unicode();
        if (!(c == 0x200E || c == 0x200F || (c >= 0x2066 && c <= 0x2069) || c == 0x061C))
            return text.at(index);
    }
    return {};
}

// One line breaker per thread: making one reads ICU's rules and dictionaries.
icu::BreakIterator* phraseBreaker() {
    thread_local std::unique_ptr<icu::BreakIterator> breaker;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        UErrorCode status = U_ZERO_ERROR;
        breaker.reset(icu::BreakIterator::createLineInstance(icu::Locale("ja@lw=phrase"), status));
        if (U_FAILURE(status))
            breaker.reset();
    }
    return breaker.get();
}

}  // namespace

namespace ZembLineBreaks {

QString joinUnbreakable(const QString& text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isKana(c.unicode()); }))
        return text;
    icu::BreakIterator* breaker = phraseBreaker();
    if (!breaker)
        return text;
    // The phrases are found in the text without its joiners (a joiner inside a word hides the
    // word from the dictionary); the joiners it had stay where they were.
    QString plain;
    std::vector<bool> joinedBefore;
    plain.reserve(text.size());
    joinedBefore.reserve(static_cast<std::size_t>(text.size()) + 1);
    bool joiner = false;
    for (const QChar c : text) {
        if (c.unicode() == wordJoiner) {
            joiner = true;
            continue;
        }
        plain.append(c);
        joinedBefore.push_back(joiner);
        joiner = false;
    }
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(plain.utf16()), static_cast<int32_t>(plain.size()));
    breaker->setText(source);
    std::vector<bool> breaks(static_cast<std::size_t>(plain.size()) + 1, false);
    for (int32_t at = breaker->first(); at != icu::BreakIterator::DONE; at = breaker->next())
        breaks[static_cast<std::size_t>(at)] = true;
    QString out;
    out.reserve(plain.size() + plain.size() / 2 + 1);
    for (qsizetype at = 0; at < plain.size(); ++at) {
        const auto index = static_cast<std::size_t>(at);
        const bool join = joinedBefore[index] ||
                          (at > 0 && !breaks[index] && !plain.at(at).isLowSurrogate() &&
                           isEastAsian(plain.at(at - 1).unicode()) && isEastAsian(plain.at(at).unicode()));
        if (join)
            out.append(QChar(wordJoiner));
        // A space between a figure and Japanese ("書き換え 2 件") keeps them on one line: a count
        // never ends a line apart from its word.
        const QChar before = beside(plain, at, -1), after = beside(plain, at, +1);
        const bool figureSpace = plain.at(at) == QLatin1Char(' ') &&
                                 ((before.isDigit() && isEastAsian(after.unicode())) ||
                                  (isEastAsian(before.unicode()) && after.isDigit()));
        out.append(figureSpace ? QChar(0x00A0) : plain.at(at));
    }
    if (joiner)
        out.append(QChar(wordJoiner));
    return out;
}

}  // namespace ZembLineBreaks
