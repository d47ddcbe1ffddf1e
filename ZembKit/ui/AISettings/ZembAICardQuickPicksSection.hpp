#pragma once

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

// The second section: up to four recommended models as tiles and the active model.
class ZembAICardQuickPicksSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardQuickPicksSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;
};
