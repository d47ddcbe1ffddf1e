#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The plural forms of a language as its plural rules (ICU's, from CLDR) define them, and
// the catalog notation of a text with one form per category:
//     one {{0} Eintrag} other {{0} Einträge}
// Each category keyword ("zero", "one", "two", "few", "many", "other") is followed by its
// form in braces; a form holds placeholders "{0}", "{1}", … and no other braces.
namespace ZembPluralRules {

// The category `count` falls in: "one" for 1 in German, "few" for 2 in Russian, "other"
// where a language has no plural ("other" too when the rules cannot be read).
std::string category(ZembLanguage language, double count);
// Every category the language's rules know, "other" last.
std::vector<std::string> categories(ZembLanguage language);

using Forms = std::vector<std::pair<std::string, std::string>>;
// The forms of a text in the notation above, in their order; nothing when it is not one
// (a keyword unknown to any language, a brace left open, text outside the forms, no "other").
std::optional<Forms> parse(std::string_view text);
std::string write(const Forms& forms);
// The form for `category`, else the "other" form.
std::string_view select(const Forms& forms, std::string_view category);

}  // namespace ZembPluralRules
