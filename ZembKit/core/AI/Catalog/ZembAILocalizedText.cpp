/*
 * Picks the Turkish or the English side of a text or of a whole list through one shared template;
 * with both sides empty the result is empty.
 */
#include "ZembKit/core/AI/Catalog/ZembAILocalizedText.hpp"

namespace {

template <class T>
const T& chosen(ZembLanguage language, const T& tr, const T& en) {
    if (language == ZembLanguage::tr)
        return tr.empty() ? en : tr;
    return en.empty() ? tr : en;
}

}  // namespace

std::string ZembAILocalizedText::resolved(ZembLanguage language) const {
    return chosen(language, tr, en);
}

std::vector<std::string> ZembAILocalizedList::resolved(ZembLanguage language) const {
    return chosen(language, tr, en);
}
