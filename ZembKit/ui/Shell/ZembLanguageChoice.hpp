#pragma once

#include <functional>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The rules every language control shares (the picker, the menu button and the main
// menu's language submenu): how the system entry is labelled and what a choice stores
// before the host hears of it.
namespace ZembLanguageChoice {

// "System Language (Deutsch)": the entry's text in `shown`, then the native name of the
// language "system" stands for now.
std::string systemEntryLabel(ZembLanguage shown);
// Stores "system", then hands the host the resolved system language; a setCurrent() the
// host makes inside `onSelect` leaves the stored "system" alone.
void chooseSystem(const std::function<void(ZembLanguage)>& onSelect);
// Stores the language (posting the change), runs `between`, then hands it to the host.
void chooseLanguage(ZembLanguage language, const std::function<void()>& between,
                    const std::function<void(ZembLanguage)>& onSelect);

}  // namespace ZembLanguageChoice
