#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAICardOwnKeySection::ZembAICardOwnKeySection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {}

void ZembAICardOwnKeySection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage) {}
