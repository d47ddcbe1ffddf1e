#include "ZembDNS/Tabs/WireGuard/LocalTunnelsCard.hpp"

#include <QVBoxLayout>

#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

LocalTunnelsCard::LocalTunnelsCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("LocalTunnelsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZembDNSTabCard card = makeZembDNSTabCard("network", 14, 8, this);
    title_ = card.title;
    layout->addWidget(card.card);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &LocalTunnelsCard::redraw);
    redraw();
}

void LocalTunnelsCard::redraw() {
    if (!viewModel_)
        return;
    title_->setText(ZembDNSStudioText::text(viewModel_->language(), "Detected VPN / WireGuard Services (NetworkManager)", "Algılanan VPN / WireGuard Servisleri"));
}
