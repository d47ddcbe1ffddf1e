#include "ZembDNS/Tabs/Settings/SettingsVersionTabView.hpp"

#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

SettingsVersionTabView::SettingsVersionTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions, QColor accent,
                                       QWidget* parent)
    : ZembDNSTabPage(parent), viewModel_(&viewModel), actions_(actions), accent_(accent) {
    setObjectName(QStringLiteral("SettingsVersionTabView"));
    ZembDNSTabCard card = makeZembDNSTabCard("gearshape", 16, 12);
    placeholderTitle_ = card.title;
    addCard(card.card);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SettingsVersionTabView::redraw);
    redraw();
}

void SettingsVersionTabView::redraw() {
    if (!viewModel_)
        return;
    placeholderTitle_->setText(ZembDNSStudioText::text(viewModel_->language(), "Settings", "Ayarlar"));
}
