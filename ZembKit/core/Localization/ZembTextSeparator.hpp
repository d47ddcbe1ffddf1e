#pragma once

#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// Separators a program writes between the pieces of a shown line, in the language's own
// punctuation. Arabic and Persian draw their zero as a dot (٠, ۰), so a middle dot beside
// a figure reads as one more digit ("· ١٢" as "١٢٠"): they take their own comma instead.
// Never for what is copied, exported or printed by the command-line tool.
namespace ZembTextSeparator {

// Between the pieces of a line: " · ", Arabic and Persian "، ".
std::string_view parts(ZembLanguage language);
// Between the names of a list: ", ", Arabic and Persian "، ", Japanese and Chinese "、".
std::string_view list(ZembLanguage language);

}  // namespace ZembTextSeparator
