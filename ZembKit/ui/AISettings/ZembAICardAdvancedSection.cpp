#include "ZembKit/ui/AISettings/ZembAICardAdvancedSection.hpp"

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAICardAdvancedSection::ZembAICardAdvancedSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {}

void ZembAICardAdvancedSection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage) {}
