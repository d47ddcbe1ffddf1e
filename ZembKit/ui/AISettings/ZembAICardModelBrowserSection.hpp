#pragma once

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

// The third section: every model row, with a search field and category pills, collapsible.
class ZembAICardModelBrowserSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardModelBrowserSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;
};
