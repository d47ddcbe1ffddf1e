#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The text of every user-visible string: English and Turkish from the call site,
// every other language from the catalogs (by key, else by the English text),
// falling back to English.
std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language);
