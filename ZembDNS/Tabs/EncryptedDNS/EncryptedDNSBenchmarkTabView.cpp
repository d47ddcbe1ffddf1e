#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSBenchmarkTabView.hpp"

#include "ZembDNS/Studio/ZembDNSStudioText.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

EncryptedDNSBenchmarkTabView::EncryptedDNSBenchmarkTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions, QColor accent,
                                       QWidget* parent)
    : ZembDNSTabPage(parent), viewModel_(&viewModel), actions_(actions), accent_(accent) {
    setObjectName(QStringLiteral("EncryptedDNSBenchmarkTabView"));
    ZembDNSTabCard card = makeZembDNSTabCard("lock.shield", 16, 12);
    placeholderTitle_ = card.title;
    addCard(card.card);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &EncryptedDNSBenchmarkTabView::redraw);
    redraw();
}

void EncryptedDNSBenchmarkTabView::redraw() {
    if (!viewModel_)
        return;
    placeholderTitle_->setText(ZembDNSStudioText::text(viewModel_->language(), "Encrypted DNS", "Şifreli DNS"));
}
