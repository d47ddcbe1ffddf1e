#include "ZembDNS/Tabs/Settings/SettingsVersionTabView.hpp"

#include <QVBoxLayout>

#include "ZembDNS/Tabs/Settings/AppBehaviorAndLanguageCard.hpp"
#include "ZembDNS/Tabs/Settings/ProxyAndSinkholeSettingsCard.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFallbackReleases.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFormState.hpp"
#include "ZembDNS/Tabs/Settings/SystemDNSGuideCard.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"

SettingsVersionTabView::SettingsVersionTabView(VEZIzarevViewModel& viewModel, const ZembDNSCommandActions& commands,
                                               QColor accent, QWidget* parent)
    : ZembDNSTabPage(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("SettingsVersionTabView"));
    form_ = new SettingsFormState(this);
    addCard(new ProxyAndSinkholeSettingsCard(viewModel, commands, accent));
    addCard(new SystemDNSGuideCard(viewModel, *form_));
    addCard(new AppBehaviorAndLanguageCard(viewModel, accent));
    rebuildVersionAndLogs();
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SettingsVersionTabView::rebuildVersionAndLogs);
}

void SettingsVersionTabView::showEvent(QShowEvent* event) {
    ZembDNSTabPage::showEvent(event);
    // Each time the tab comes on screen: the first listed connection, if any is listed.
    if (viewModel_ && !viewModel_->systemState().systemDNSStatus().networkServices.empty())
        form_->setSelectedNetworkService(viewModel_->systemState().systemDNSStatus().networkServices.front());
}

void SettingsVersionTabView::rebuildVersionAndLogs() {
    if (!viewModel_)
        return;
    // Not owned: the view model keeps its logger and outlives every tab.
    auto* view = new ZembVersionAndLogsView(
        "ZembDNS", ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100"),
        std::shared_ptr<ZembAppLogger>(std::shared_ptr<ZembAppLogger>(), &viewModel_->logger()),
        ZembProductPalette(ZembProductPalette::deepCyan), viewModel_->language(), settingsFallbackReleases());
    view->setObjectName(QStringLiteral("versionAndLogs"));
    // The tab scrolls, the view does not: one scroll bar, its cards as wide as the others.
    view->embedInScrollingPage();
    if (versionAndLogs_) {
        delete column()->replaceWidget(versionAndLogs_, view);  // the old view's layout item is ours
        versionAndLogs_->deleteLater();
    } else {
        addCard(view);
    }
    versionAndLogs_ = view;
}
