#pragma once

#include <QWidget>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class ZembAIUnifiedSettingsCard;

// A part of the card: built once, drawn again on every render of the card.
class ZembAICardSection : public QWidget {
    Q_OBJECT

public:
    explicit ZembAICardSection(ZembAIUnifiedSettingsCard& card);

    // The rows of this render (built once by the card) and its resolved language.
    virtual void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) = 0;

protected:
    // The side of the small spinner beside a section's refresh or update button.
    static constexpr int miniSpinnerSide = 11;

    ZembAIUnifiedSettingsCard& card() const { return card_; }

private:
    ZembAIUnifiedSettingsCard& card_;
};
