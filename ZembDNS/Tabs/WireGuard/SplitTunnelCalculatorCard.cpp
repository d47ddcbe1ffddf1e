#include "ZembDNS/Tabs/WireGuard/SplitTunnelCalculatorCard.hpp"

#include <QVBoxLayout>

#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

SplitTunnelCalculatorCard::SplitTunnelCalculatorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("SplitTunnelCalculatorCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZembDNSTabCard card = makeZembDNSTabCard("arrow.triangle.branch", 16, 12, this);
    title_ = card.title;
    layout->addWidget(card.card);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SplitTunnelCalculatorCard::redraw);
    redraw();
}

void SplitTunnelCalculatorCard::redraw() {
    if (!viewModel_)
        return;
    title_->setText(ZembDNSStudioText::text(viewModel_->language(), "Split-Tunnel Calculator", "Bölünmüş Tünel Hesaplayıcı"));
}
