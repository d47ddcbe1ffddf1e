#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The text of every user-visible string: English and Turkish from the call site,
// every other language from the catalogs (by key, else by the English text),
// falling back to English.
std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language);

// A text built at run time from a template: each "{0}", "{1}", … takes the value of that
// number, in one pass. Call sites pass it as the English and the Turkish text, so that a
// catalog translates it through its "templates" entry of the same English template.
std::string zembTemplate(std::string_view pattern, std::initializer_list<std::string_view> values);
