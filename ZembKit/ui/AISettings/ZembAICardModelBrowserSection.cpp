#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAICardModelBrowserSection::ZembAICardModelBrowserSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {}

void ZembAICardModelBrowserSection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage) {}
