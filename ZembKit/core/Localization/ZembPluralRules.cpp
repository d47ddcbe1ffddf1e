/*
 * Picks the wording that fits a count. ICU's rules name the plural category of a number in a
 * language, parse() turns a catalog's notation, such as "one {{0} file} other {{0} files}", into
 * keyword and form pairs, and select() takes the form for a category. The category "other" ties
 * them together: parse() insists on it, categories() adds it when absent, and category() and
 * select() fall back to it.
 */
#include "ZembKit/core/Localization/ZembPluralRules.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace {

// Both the keywords parse() accepts and the order categories() sorts by.
constexpr std::array<std::string_view, 6> knownCategories = {"zero", "one", "two", "few", "many", "other"};

// One rule set per language, made on first use; ICU's rule objects are safe to use from
// several threads once made.
const icu::PluralRules* rulesFor(ZembLanguage language) {
    static std::array<std::unique_ptr<icu::PluralRules>, ZembLanguage::caseCount> rules;
    static std::array<std::once_flag, ZembLanguage::caseCount> made;
    const auto index = static_cast<std::size_t>(static_cast<ZembLanguage::Value>(language));
    // A failed load leaves the pointer null and is not tried again, since call_once counts the
    // call as done; callers therefore check for null.
    std::call_once(made[index], [&] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> read(icu::PluralRules::forLocale(language.locale(), status));
        if (U_SUCCESS(status))
            rules[index] = std::move(read);
    });
    return rules[index].get();
}

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string ZembPluralRules::category(ZembLanguage language, double count) {
    const icu::PluralRules* rules = rulesFor(language);
    if (rules == nullptr)
        return "other";
    std::string keyword;
    // In English 1 gives "one" and 2 gives "other"; in Arabic 2 gives "two".
    rules->select(count).toUTF8String(keyword);
    return keyword;
}

std::vector<std::string> ZembPluralRules::categories(ZembLanguage language) {
    std::vector<std::string> out;
    if (const icu::PluralRules* rules = rulesFor(language)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
        while (U_SUCCESS(status) && keywords) {
            const icu::UnicodeString* keyword = keywords->snext(status);
            if (keyword == nullptr)
                break;
            std::string name;
            keyword->toUTF8String(name);
            out.push_back(name);
        }
    }
    // Holds even when the rules could not be loaded, so the result has at least one entry.
    if (std::find(out.begin(), out.end(), "other") == out.end())
        out.push_back("other");
    // In the order of the catalogs' notation: zero, one, two, few, many, other.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        // A keyword outside the list is found at the end position and sorts last.
        return std::find(knownCategories.begin(), knownCategories.end(), a) <
               std::find(knownCategories.begin(), knownCategories.end(), b);
    });
    return out;
}

// Returns nothing unless the whole text is in the notation, so it also tells forms from ordinary
// text: "Save" begins with a capital, which leaves the keyword empty and unknown. An empty text
// fails at the last check for want of "other".
std::optional<ZembPluralRules::Forms> ZembPluralRules::parse(std::string_view text) {
    Forms forms;
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    };
    skipSpace();
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z')
            ++end;
        const std::string keyword(text.substr(at, end - at));
        if (std::find(knownCategories.begin(), knownCategories.end(), keyword) == knownCategories.end())
            return std::nullopt;
        at = end;
        skipSpace();
        if (at >= text.size() || text[at] != '{')
            return std::nullopt;
        // The form runs to the brace that closes it; inside it only placeholders open one.
        std::size_t close = ++at;
        int depth = 1;
        // For "one {{0} file}" the depth starts at 1 after the outer brace, goes to 2 and back at
        // "{0}", and reaches 0 at the last brace, leaving "{0} file" as the form. A depth of 3
        // means a brace inside a placeholder, and the text is refused.
        for (; close < text.size(); ++close) {
            if (text[close] == '{')
                ++depth;
            else if (text[close] == '}' && --depth == 0)
                break;
            if (depth > 2)
                return std::nullopt;
        }
        // The text ended before the form was closed.
        if (close >= text.size())
            return std::nullopt;
        // A category given twice is refused, as neither form could be preferred.
        for (const auto& [seen, unused] : forms) {
            if (seen == keyword)
                return std::nullopt;
        }
        forms.emplace_back(keyword, std::string(text.substr(at, close - at)));
        at = close + 1;
        skipSpace();
    }
    const bool hasOther = std::any_of(forms.begin(), forms.end(), [](const auto& form) { return form.first == "other"; });
    if (!hasOther)
        return std::nullopt;
    return forms;
}

// Puts one space between forms and checks nothing, so forms with unbalanced braces would not read
// back through parse().
std::string ZembPluralRules::write(const Forms& forms) {
    std::string text;
    for (const auto& [keyword, form] : forms) {
        if (!text.empty())
            text.push_back(' ');
        text += keyword + " {" + form + "}";
    }
    return text;
}

// Remembers "other" while looking for the category, so one pass does whatever the order. The
// result points into forms, which must outlive it, and is empty when neither is there.
std::string_view ZembPluralRules::select(const Forms& forms, std::string_view category) {
    std::string_view other;
    for (const auto& [keyword, form] : forms) {
        if (keyword == category)
            return form;
        if (keyword == "other")
            other = form;
    }
    return other;
}
