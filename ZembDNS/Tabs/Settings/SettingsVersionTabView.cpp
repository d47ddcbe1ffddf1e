#include "ZembDNS/Tabs/Settings/SettingsVersionTabView.hpp"

#include <QVBoxLayout>

#include "ZembDNS/Tabs/Settings/AppBehaviorAndLanguageCard.hpp"
#include "ZembDNS/Tabs/Settings/ProxyAndSinkholeSettingsCard.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFormState.hpp"
#include "ZembDNS/Tabs/Settings/SystemDNSGuideCard.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"

SettingsVersionTabView::SettingsVersionTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions,
                                               QColor accent, QWidget* parent)
    : ZembDNSTabPage(parent), viewModel_(&viewModel), actions_(actions), accent_(accent) {
    setObjectName(QStringLiteral("SettingsVersionTabView"));
    form_ = new SettingsFormState(this);
    addCard(new ProxyAndSinkholeSettingsCard(viewModel, accent));
    addCard(new SystemDNSGuideCard(viewModel, *form_));
    addCard(new AppBehaviorAndLanguageCard(viewModel, accent));
    rebuildVersionAndLogs();
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SettingsVersionTabView::rebuildVersionAndLogs);
}

void SettingsVersionTabView::showEvent(QShowEvent* event) {
    ZembDNSTabPage::showEvent(event);
    // Each time the tab comes on screen: the first listed connection, if any is listed.
    if (viewModel_ && !viewModel_->systemDNSStatus().networkServices.empty())
        form_->setSelectedNetworkService(viewModel_->systemDNSStatus().networkServices.front());
}

void SettingsVersionTabView::rebuildVersionAndLogs() {
    if (!viewModel_)
        return;
    // The bundled release history always carries this application's records, so the
    // fallback list stays empty.
    auto* view = new ZembVersionAndLogsView(
        "ZembDNS", ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100"),
        std::shared_ptr<ZembAppLogger>(std::shared_ptr<ZembAppLogger>(), &viewModel_->logger()),
        ZembProductPalette(ZembProductPalette::deepCyan), viewModel_->language(), {});
    view->setObjectName(QStringLiteral("versionAndLogs"));
    if (versionAndLogs_) {
        column()->replaceWidget(versionAndLogs_, view);
        versionAndLogs_->deleteLater();
    } else {
        addCard(view);
    }
    versionAndLogs_ = view;
}
