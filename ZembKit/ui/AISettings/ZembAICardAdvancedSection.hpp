#pragma once

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

// The fifth section: catalog and endpoint details, collapsible.
class ZembAICardAdvancedSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardAdvancedSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;
};
