#include "ZembDNS/App/ZembDNSAppDelegate.hpp"

#include "ZembDNS/Studio/ZembDNSURLCommandConfirmation.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ZembDNS/App/MenuBarDNSController.hpp"
#include "ZembDNS/App/VEZIzarevWindowController.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Desktop/QtDesktop.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/ui/Shell/ZembAppActivationDelegate.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

VEZIzarevViewModel::Environment withDesktop(VEZIzarevViewModel::Environment environment,
                                            const std::shared_ptr<QtDesktop>& desktop) {
    if (!environment.desktop)
        environment.desktop = desktop;
    return environment;
}

// URLs are outside input: the log keeps a bounded, single-line copy.
std::string loggable(const QString& url) {
    QString shown = url.left(200);
    shown.replace(QRegularExpression("[\\x00-\\x1f\\x7f]"), "?");
    return shown.toStdString();
}

bool platformHasWindowSystem() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

ZembDNSAppDelegate::ZembDNSAppDelegate(VEZIzarevViewModel::Environment environment)
    : desktop_(std::make_shared<QtDesktop>()),
      viewModel_(std::make_unique<VEZIzarevViewModel>(withDesktop(std::move(environment), desktop_))) {
    // Windows, menus and dialogs read right to left in Arabic, Persian and Hebrew.
    ZembQtLayoutDirection::followInterfaceLanguage(*this);
    const QPointer<ZembDNSAppDelegate> weak(this);
    commands_ = std::make_unique<ZembDNSCommands>(*viewModel_, [weak] {
        if (weak)
            weak->openStudioWindow();
    });
    // Lowering protection from a URL needs the user's yes.
    viewModel_->onConfirmURLCommand = [weak](const DNSURLCommand& command, std::function<void(bool)> answer) {
        if (!weak) {
            answer(false);
            return;
        }
        // Nobody to ask: declined at once rather than waiting on a dialog nobody sees.
        if (!QGuiApplication::primaryScreen()) {
            weak->viewModel_->logger().warn("URL command " + command.description() + " declined: no display to ask on",
                                            "url");
            answer(false);
            return;
        }
        auto* box = zembDNSURLCommandConfirmation(
            QString::fromStdString(weak->viewModel_->urlCommandConfirmationText(command)), weak->viewModel_->language());
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, answer](int) { answer(box->clickedButton() == box->button(QMessageBox::Yes)); });
        box->open();
    };
}

ZembDNSAppDelegate::~ZembDNSAppDelegate() {
    applicationWillTerminate();
}

void ZembDNSAppDelegate::applicationDidFinishLaunching() {
    if (launched_ || terminated_)
        return;
    launched_ = true;
    const ZembAppVersion version = ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100");
    viewModel_->logger().info(ZembAppActivationDelegate::launchMessage(
                                  "ZembDNS", version, QSysInfo::prettyProductName().toStdString()),
                              "lifecycle");

    applyDockPolicy(viewModel_->config().hideDockIcon);
    commands_->attachMenuBar(ZembAppKitLauncher::menuController());
    studioWindowController_ = std::make_unique<VEZIzarevWindowController>(*viewModel_, *commands_);

    const QPointer<ZembDNSAppDelegate> weak(this);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    menuBarController_ = std::make_unique<MenuBarDNSController>(*viewModel_, *commands_);
    if (!trayAvailable)
        viewModel_->logger().warn(
            "No system tray on this desktop (no StatusNotifier host and no XEmbed tray): the shield keeps "
            "running and the studio window opens instead",
            "lifecycle");

    viewModel_->onHideDockIconChanged = [weak](bool hide) {
        if (weak)
            weak->applyDockPolicy(hide);
    };
    viewModel_->onOpenStudioRequested = [weak] {
        if (weak)
            weak->openStudioWindow();
    };

    auto& center = ZembDistributedNotificationCenter::defaultCenter();
    if (suiteCommandObserver_)
        center.removeObserver(*suiteCommandObserver_);
    suiteCommandObserver_ = ZembSuiteCommandBus::shared()->startListening(
        ZembSuiteApp::zembDNS, [weak](const ZembSuiteCommandEnvelope& envelope) {
            if (weak)
                weak->viewModel_->handleSuiteCommand(envelope);
        });
    dataChangedObserver_ = ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp::zembDNS, [weak] {
        if (weak)
            weak->viewModel_->reloadFromDisk();
    });

    if (!viewModel_->config().startInMenuBarOnly || !trayAvailable)
        openStudioWindow();

    const QStringList waiting = std::exchange(pendingURLs_, {});
    openURLs(waiting);
}

void ZembDNSAppDelegate::openURLs(const QStringList& urls) {
    if (terminated_)
        return;
    if (!launched_) {
        pendingURLs_ += urls;
        return;
    }
    for (const QString& url : urls) {
        if (const auto command = DNSURLCommand::parse(url.toStdString()))
            viewModel_->handleURLCommand(*command);
        else
            viewModel_->logger().warn("Ignored a link that is not a ZembDNS command: " + loggable(url), "url");
    }
}

bool ZembDNSAppDelegate::applicationShouldHandleReopen() {
    openStudioWindow();
    return false;
}

void ZembDNSAppDelegate::openStudioWindow() {
    if (!studioWindowController_ || terminated_)
        return;
    QWidget* window = studioWindowController_->ensureWindow();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    // Offscreen there is no stacking order to raise in, nor anyone to focus.
    if (platformHasWindowSystem()) {
        window->raise();
        window->activateWindow();
    }
}

void ZembDNSAppDelegate::applyDockPolicy(bool hideDockIcon) {
    // No Dock here: hiding it keeps the studio window out of the task bar.
    if (!studioWindowController_ || !studioWindowController_->window())
        return;
    QWidget* window = studioWindowController_->window();
    const bool isTool = window->windowType() == Qt::Tool;
    if (isTool == hideDockIcon)
        return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::Tool, hideDockIcon);
    if (wasVisible)
        window->show();
}

void ZembDNSAppDelegate::applicationWillTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    auto& center = ZembDistributedNotificationCenter::defaultCenter();
    if (suiteCommandObserver_)
        center.removeObserver(*std::exchange(suiteCommandObserver_, std::nullopt));
    if (dataChangedObserver_)
        center.removeObserver(*std::exchange(dataChangedObserver_, std::nullopt));
    viewModel_->prepareForTermination();
    if (menuBarController_)
        menuBarController_->tearDown();
}

ZembAppMenuOptions ZembDNSAppDelegate::menuOptions() {
    ZembAppMenuOptions options;
    options.appName = "ZembDNS";
    const QPointer<ZembDNSAppDelegate> weak(this);
    options.language = [weak] { return weak ? weak->viewModel_->language() : ZembLanguage::current(); };
    options.onOpenSettings = [weak] {
        if (!weak)
            return;
        weak->viewModel_->setSelectedTab(VEZIzarevTab::settingsLogs);
        weak->openStudioWindow();
    };
    return options;
}
