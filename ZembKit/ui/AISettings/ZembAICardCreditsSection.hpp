#pragma once

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

// The first section: the credits account and this application's spending caps.
class ZembAICardCreditsSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardCreditsSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;
};
