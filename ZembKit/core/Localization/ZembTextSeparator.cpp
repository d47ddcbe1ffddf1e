#include "ZembKit/core/Localization/ZembTextSeparator.hpp"

namespace {

bool writesArabicComma(ZembLanguage language) {
    return language == ZembLanguage::ar || language == ZembLanguage::fa;
}

}  // namespace

std::string_view ZembTextSeparator::parts(ZembLanguage language) {
    return writesArabicComma(language) ? "\u060C " : " \u00B7 ";
}

std::string_view ZembTextSeparator::list(ZembLanguage language) {
    if (writesArabicComma(language))
        return "\u060C ";
    // Japanese and Chinese part the names of a list with their enumeration comma, no space.
    if (language == ZembLanguage::ja || language == ZembLanguage::zhHans || language == ZembLanguage::zhHant)
        return "\u3001";
    return ", ";
}
