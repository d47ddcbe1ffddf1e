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
    return writesArabicComma(language) ? "\u060C " : ", ";
}
