#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAICardQuickPicksSection::ZembAICardQuickPicksSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {}

void ZembAICardQuickPicksSection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage) {}
