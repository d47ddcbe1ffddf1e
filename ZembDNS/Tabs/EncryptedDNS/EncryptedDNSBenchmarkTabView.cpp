#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSBenchmarkTabView.hpp"

#include <QStringList>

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
    addCard(new DNSLookupCard(viewModel, accent));
}
