#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSBenchmarkTabView.hpp"

#include <QEvent>
#include <QStringList>
#include <QTimer>

#include "ZembDNS/Tabs/EncryptedDNS/DNSLookupCard.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSProfileCard.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSTabFormState.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/LatencyRaceCard.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/SecurityAuditCard.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/UpstreamSelectorCard.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"

EncryptedDNSBenchmarkTabView::EncryptedDNSBenchmarkTabView(VEZIzarevViewModel& viewModel, QColor accent,
                                       QWidget* parent)
    : ZembDNSTabPage(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("EncryptedDNSBenchmarkTabView"));
    form_ = new EncryptedDNSTabFormState(this);
    // The studio builds the tab each time it comes on screen: the excluded networks are
    // read afresh here, and only shown — storing them again would split a name holding a comma.
    QStringList names;
    for (const std::string& name : viewModel.config().mobileConfigExcludedSSIDs)
        names << QString::fromStdString(name);
    form_->setExcludedSSIDsCSV(names.join(QStringLiteral(", ")));

    addCard(new UpstreamSelectorCard(viewModel, accent));
    addCard(new EncryptedDNSProfileCard(viewModel, accent, *form_));
    addCard(new SecurityAuditCard(viewModel, accent));
    addCard(new LatencyRaceCard(viewModel, accent));
    auto* lookup = new DNSLookupCard(viewModel, accent);
    addCard(lookup);

    // A lookup that starts or ends (Inspect on a stream row starts one as it opens the tab)
    // brings the lookup card with its answer into sight, laid out first.
    // The card grows with the answer a moment later: it is kept in sight as it does (only
    // its own content resizes it).
    lookup_ = lookup;
    lookup->installEventFilter(this);
    // The page grows after the card, in a later layout pass: only then can it scroll far
    // enough, so its growth reveals the card too.
    if (widget() != nullptr)
        widget()->installEventFilter(this);
    wasLookingUp_ = viewModel.resolverTools().isLookingUp();
    connect(&viewModel.resolverTools(), &VEZIzarevResolverTools::resolverToolsChanged, this, [this] {
        if (!viewModel_ || viewModel_->resolverTools().isLookingUp() == wasLookingUp_)
            return;
        wasLookingUp_ = viewModel_->resolverTools().isLookingUp();
        revealLookup_ = true;
        QTimer::singleShot(0, lookup_, [this] { ensureWidgetVisible(lookup_, 0, 0); });
    });
}

bool EncryptedDNSBenchmarkTabView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == lookup_ || watched == widget()) && revealLookup_ && event->type() == QEvent::Resize)
        QTimer::singleShot(0, lookup_, [this] { ensureWidgetVisible(lookup_, 0, 0); });
    return ZembDNSTabPage::eventFilter(watched, event);
}
