#include "ZembKit/core/Localization/ZembText.hpp"

#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"

std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language) {
    return ZembLocalizationStore::shared().resolve(key, en, tr, language);
}
