#include "ZembDNS/Tabs/Settings/SettingsVersionTabView.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "ZembDNS/Tabs/Settings/AppBehaviorAndLanguageCard.hpp"
#include "ZembDNS/Tabs/Settings/ProxyAndSinkholeSettingsCard.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFallbackReleases.hpp"
#include "ZembDNS/Tabs/Settings/SettingsFormState.hpp"
#include "ZembDNS/Tabs/Settings/SystemDNSGuideCard.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"

namespace {

constexpr int versionViewHeightCap = 760;

}  // namespace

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
    if (viewModel_ && !viewModel_->systemDNSStatus().networkServices.empty())
        form_->setSelectedNetworkService(viewModel_->systemDNSStatus().networkServices.front());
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
    // The view scrolls inside itself; within the tab's own scrolling it is given the
    // height of its content, up to a cap, so the two rarely scroll one inside the other.
    const auto fit = [view] {
        const auto* scroll = view->findChild<QScrollArea*>();
        if (!scroll || !scroll->widget())
            return;
        const QWidget* body = scroll->widget();
        const int width = scroll->viewport()->width();
        const int height = body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
        view->setMinimumHeight(std::min(height, versionViewHeightCap));
    };
    // Queued: the view lays out its new rows first.
    connect(&view->uiState(), &ZembVersionLogsViewState::releasesChanged, view, fit, Qt::QueuedConnection);
    connect(&view->uiState(), &ZembVersionLogsViewState::entriesChanged, view, fit, Qt::QueuedConnection);
    if (versionAndLogs_) {
        delete column()->replaceWidget(versionAndLogs_, view);  // the old view's layout item is ours
        versionAndLogs_->deleteLater();
    } else {
        addCard(view);
    }
    versionAndLogs_ = view;
}
