#include "ZembKit/ui/AISettings/ZembAICardCreditsSection.hpp"

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAICardCreditsSection::ZembAICardCreditsSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {}

void ZembAICardCreditsSection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage) {}
