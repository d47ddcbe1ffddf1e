#include "ZembDNS/Tabs/WireGuard/WiFiAutoProfileCard.hpp"

#include <QVBoxLayout>

#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

WiFiAutoProfileCard::WiFiAutoProfileCard(VEZIzarevViewModel& viewModel, QColor accent, WiFiRuleFormState& form, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent), form_(&form) {
    setObjectName(QStringLiteral("WiFiAutoProfileCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZembDNSTabCard card = makeZembDNSTabCard("wifi", 16, 12, this);
    title_ = card.title;
    layout->addWidget(card.card);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &WiFiAutoProfileCard::redraw);
    redraw();
}

void WiFiAutoProfileCard::redraw() {
    if (!viewModel_)
        return;
    title_->setText(ZembDNSStudioText::text(viewModel_->language(), "Wi-Fi Auto-Profile Rules", "Wi-Fi Otomatik Profil Kuralları"));
}
