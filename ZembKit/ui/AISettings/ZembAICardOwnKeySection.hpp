#pragma once

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

// The fourth section: the user's own key and provider, collapsible.
class ZembAICardOwnKeySection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardOwnKeySection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;
};
