#include "ZembDNS/App/ZembDNSAppDelegate.hpp"

#include "ZembDNS/Studio/ZembDNSQuitQuestion.hpp"
#include "ZembDNS/Studio/ZembDNSURLCommandConfirmation.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
    QCoreApplication::instance()->installEventFilter(this);
    // The quit the user asked for follows the save it waited for; a failure ends the wait
    // (and the question, whose words no longer hold): the failure's notice says the rest.
    connect(viewModel_.get(), &VEZIzarevViewModel::configSaved, this, [weak] {
        if (!weak || weak->terminated_ || !(weak->quitWhenSaved_ || weak->quitQuestion_))
            return;
        if (weak->viewModel_->configWaitsForAnotherProgram())
            return;  // a newer change still waits
        weak->closeQuitQuestion();
        weak->quitNow();
    });
    connect(viewModel_.get(), &VEZIzarevViewModel::configSaveFailed, this, [weak] {
        if (!weak)
            return;
        weak->setQuitWhenSaved(false);
        weak->closeQuitQuestion();
    });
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

bool ZembDNSAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || quitDecided_ || terminated_)
        return false;
    if (quitQuestion_) {
        quitQuestion_->raise();
        quitQuestion_->activateWindow();
        return true;
    }
    // A change config.json does not hold is tried once more; only one that would be lost,
    // or waits for another program's hold, stops the quit.
    switch (viewModel_->trySavingBeforeQuit()) {
        case VEZIzarevViewModel::QuitOutlook::nothingLeft:
        case VEZIzarevViewModel::QuitOutlook::keptAside:
            return false;
        case VEZIzarevViewModel::QuitOutlook::waitsForAnotherProgram:
            // Not now: the user says whether to wait for the hold or to go without the change.
            askBeforeQuitting(false);
            return true;
        case VEZIzarevViewModel::QuitOutlook::lost:
            // Not now: the user says whether to keep the program running or lose the change.
            askBeforeQuitting(true);
            return true;
    }
    return false;
}

void ZembDNSAppDelegate::askBeforeQuitting(bool changeWouldBeLost) {
    // Over the studio when it shows; from the tray, a window of its own.
    QWidget* over = studioWindowController_ ? studioWindowController_->window() : nullptr;
    QWidget* parent = over && over->isVisible() ? over : nullptr;
    QMessageBox* box =
        changeWouldBeLost
            ? zembDNSQuitUnsavedQuestion(viewModel_->configSaveFailureReason(), viewModel_->language(), parent)
            : zembDNSQuitQuestion(viewModel_->configLockHolder(), viewModel_->language(), parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* wait = box->findChild<QPushButton*>("quitWhenSaved");
    auto* without = box->findChild<QPushButton*>("quitWithoutChange");
    const QPointer<ZembDNSAppDelegate> weak(this);
    QObject::connect(box, &QMessageBox::finished, this, [weak, box, wait, without](int) {
        if (!weak || weak->terminated_)
            return;
        weak->quitQuestion_ = nullptr;
        QAbstractButton* chosen = box->clickedButton();
        if (!chosen) {
            return;
        } else if (chosen == without) {
            weak->unsavedAtQuit_ = VEZIzarevViewModel::UnsavedAtQuit::dropped;
            weak->quitNow();
        } else if (chosen == wait) {
            weak->setQuitWhenSaved(true);
            // Written while the question was open: nothing to wait for.
            if (!weak->viewModel_->configWaitsForAnotherProgram())
                weak->quitNow();
        }
    });
    quitQuestion_ = box;
    box->open();  // the event loop goes on: the save lands whenever the hold ends
}

void ZembDNSAppDelegate::closeQuitQuestion() {
    if (!quitQuestion_)
        return;
    QMessageBox* box = quitQuestion_;
    quitQuestion_ = nullptr;
    QObject::disconnect(box, &QMessageBox::finished, this, nullptr);
    box->close();
}

void ZembDNSAppDelegate::setQuitWhenSaved(bool waits) {
    quitWhenSaved_ = waits;
    // The windows stay while the hold lasts: without a word the Quit would look ignored.
    viewModel_->setQuitWaitsForSave(waits);
}

void ZembDNSAppDelegate::quitNow() {
    quitDecided_ = true;
    QCoreApplication::quit();
}

void ZembDNSAppDelegate::terminateUnattended() {
    closeQuitQuestion();
    quitDecided_ = true;
    QCoreApplication::quit();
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
    closeQuitQuestion();
    viewModel_->prepareForTermination(unsavedAtQuit_);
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
