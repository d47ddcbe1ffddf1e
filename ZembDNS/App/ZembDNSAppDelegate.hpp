#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/ui/Shell/ZembAppMenuController.hpp"

class MenuBarDNSController;
class VEZIzarevWindowController;
class ZembDNSCommands;
class QtDesktop;

// The frame of the running program: makes the one view model (which starts the
// forwarder), and once the event loop runs puts up the tray item and the studio window
// controller, listens for suite commands and the command-line tool's change notices, and
// opens the studio unless the user starts in the tray only. It applies the zembdns URLs
// handed to it, answers reopen requests and runs the shutdown steps. Main thread only.
class ZembDNSAppDelegate final : public QObject {
    Q_OBJECT

public:
    // The program's view model over `environment` (tests give theirs); without a desktop
    // of its own it gets the Qt one.
    explicit ZembDNSAppDelegate(VEZIzarevViewModel::Environment environment = {});
    ~ZembDNSAppDelegate() override;

    VEZIzarevViewModel& viewModel() const { return *viewModel_; }
    ZembDNSCommands& commands() const { return *commands_; }
    MenuBarDNSController* menuBarController() const { return menuBarController_.get(); }
    VEZIzarevWindowController* studioWindowController() const { return studioWindowController_.get(); }

    void applicationDidFinishLaunching();
    // URLs from the command line or another launch; before launching has finished they
    // wait for it. Each invalid one is logged.
    void openURLs(const QStringList& urls);
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();
    // Quits with nobody to ask (a signal): changes another program's hold keeps from
    // config.json are set aside at the end, not asked about.
    void terminateUnattended();
    void openStudioWindow();

    // The application's menu options (name, language, settings action) for the launcher.
    // The "ZembDNS" command menu joins the launcher's bar at launch: its entries are the
    // program's one set of command actions.
    ZembAppMenuOptions menuOptions();

protected:
    // Every quit (Ctrl+Q, the menus, the tray) reaches the application as one Quit event.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyDockPolicy(bool hideDockIcon);
    // The question of a change another program's hold keeps from config.json, or of one
    // that can neither be saved nor kept aside.
    void askBeforeQuitting(bool changeWouldBeLost);
    void quitNow();
    void closeQuitQuestion();
    // The user chose to quit once the waiting change is saved, or that wait ended.
    void setQuitWhenSaved(bool waits);

    std::shared_ptr<QtDesktop> desktop_;
    std::unique_ptr<VEZIzarevViewModel> viewModel_;
    std::unique_ptr<ZembDNSCommands> commands_;
    std::unique_ptr<MenuBarDNSController> menuBarController_;
    std::unique_ptr<VEZIzarevWindowController> studioWindowController_;
    std::optional<ZembDistributedNotificationCenter::Token> suiteCommandObserver_;
    std::optional<ZembDistributedNotificationCenter::Token> dataChangedObserver_;
    bool launched_ = false;
    bool terminated_ = false;
    // The question Quit asks while a change waits for another program's hold, or would be
    // lost; null when none is open.
    QPointer<QMessageBox> quitQuestion_;
    bool quitWhenSaved_ = false;  // the user chose to wait for the hold
    bool quitDecided_ = false;    // the next Quit event ends the program
    VEZIzarevViewModel::UnsavedAtQuit unsavedAtQuit_ = VEZIzarevViewModel::UnsavedAtQuit::setAside;
    QStringList pendingURLs_;
};
