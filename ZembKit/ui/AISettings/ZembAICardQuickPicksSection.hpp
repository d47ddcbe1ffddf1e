#pragma once

#include <array>

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

class QGridLayout;
class ZembAIChipLabel;
class ZembAIQuickPickTile;
class ZembStatusText;

// The second section: up to four recommended models as tiles (automatic, fast, most capable,
// free local) in two columns, and the active model in a chip. A missing pick leaves no gap.
class ZembAICardQuickPicksSection : public ZembAICardSection {
    Q_OBJECT

public:
    enum Tile { automatic, fast, capable, local };

    explicit ZembAICardQuickPicksSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;

    ZembAIQuickPickTile& tile(Tile which) const { return *tiles_[which]; }
    // The tiles shown, in their cells' order.
    std::vector<ZembAIQuickPickTile*> shownTiles() const { return shown_; }
    const ZembAIChipLabel& activeChip() const { return *activeChip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ZembStatusText* title_;
    ZembStatusText* subtitle_;
    ZembAIChipLabel* activeChip_;
    QGridLayout* grid_;
    std::array<ZembAIQuickPickTile*, 4> tiles_{};
    std::vector<ZembAIQuickPickTile*> shown_;
};
