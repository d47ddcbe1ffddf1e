/*
 * Makes the section a child of its card and keeps the card.
 */
#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAICardSection::ZembAICardSection(ZembAIUnifiedSettingsCard& card) : QWidget(&card), card_(card) {}
