/*
 * Fixes the order the language controls share: a choice goes to ZembLanguage first and to the
 * host's callback last, and an empty callback is skipped.
 */
#include "ZembKit/ui/Shell/ZembLanguageChoice.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

namespace ZembLanguageChoice {

std::string systemEntryLabel(ZembLanguage shown) {
    const ZembLanguage system = ZembLanguage::systemResolved();
    const std::string_view name = system.nativeName();
    return zembText(zembTemplate("System Language ({0})", {name}), zembTemplate("Sistem Dili ({0})", {name}),
                    std::nullopt, shown);
}

void chooseSystem(const std::function<void(ZembLanguage)>& onSelect) {
    ZembLanguage::applyFollowSystem([&] {
        if (onSelect)
            onSelect(ZembLanguage::systemResolved());
    });
}

void chooseLanguage(ZembLanguage language, const std::function<void()>& between,
                    const std::function<void(ZembLanguage)>& onSelect) {
    // `between` runs after the store and before the host, so a control can bring its own flag up
    // to date before `onSelect` calls back into it.
    ZembLanguage::setCurrent(language);
    if (between)
        between();
    if (onSelect)
        onSelect(language);
}

}  // namespace ZembLanguageChoice
