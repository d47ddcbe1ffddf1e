#include "ZembDNS/Tabs/Rules/BlocklistsRulesTabView.hpp"

#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

BlocklistsRulesTabView::BlocklistsRulesTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions, QColor accent,
                                       QWidget* parent)
    : ZembDNSTabPage(parent), viewModel_(&viewModel), actions_(actions), accent_(accent) {
    setObjectName(QStringLiteral("BlocklistsRulesTabView"));
    ZembDNSTabCard card = makeZembDNSTabCard("shield.lefthalf.filled", 16, 12);
    placeholderTitle_ = card.title;
    addCard(card.card);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &BlocklistsRulesTabView::redraw);
    redraw();
}

void BlocklistsRulesTabView::redraw() {
    if (!viewModel_)
        return;
    placeholderTitle_->setText(ZembDNSStudioText::text(viewModel_->language(), "Rules", "Engeller"));
}
