/*
 * Converts the stored preference into a picker selection and a selection back into a concrete
 * language, looking up the system language at the time of the call.
 */
#include "ZembKit/core/Localization/ZembLanguageSelection.hpp"

#include <string>

ZembLanguageSelection ZembLanguageSelection::current() {
    // Must be tested first: ZembLanguage::current() also returns a concrete language while
    // following the system, which would turn the selection into an explicit one.
    if (ZembLanguage::isFollowingSystem())
        return system();
    return explicitLanguage(ZembLanguage::current());
}

ZembLanguage ZembLanguageSelection::resolvedLanguage() const {
    return language_ ? *language_ : ZembLanguage::systemResolved();
}

// A discriminator first (0 for system, 1 for explicit), then the language's raw value.
std::size_t std::hash<ZembLanguageSelection>::operator()(
    const ZembLanguageSelection& selection) const noexcept {
    const auto language = selection.explicitValue();
    if (!language)
        return std::hash<std::string>()(std::string(1, '\0'));
    return std::hash<std::string>()(std::string(1, '\1') + std::string(language->rawValue()));
}
