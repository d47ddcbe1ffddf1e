#include "ZembKit/core/Localization/ZembText.hpp"

// Placeholder until the catalogs are read: English and Turkish from the call site.
std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view>,
                     ZembLanguage language) {
    return std::string(language == ZembLanguage::tr ? tr : en);
}
