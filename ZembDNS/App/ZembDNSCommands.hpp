#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "ZembDNS/Widgets/ZembDNSCommandActions.hpp"

class QAction;
class QMenu;
class VEZIzarevViewModel;
class ZembAppMenuController;

// Every command of the program, made once as a QAction: its title in the current
// language, its symbol, its shortcut (Ctrl for ⌘, Alt for ⌥) and its tooltip with the key's
// Linux name. The tray menu, the popover, the studio header, the application menu and the
// keyboard all trigger these objects. Main thread only.
class ZembDNSCommands final : public QObject {
    Q_OBJECT

public:
    ZembDNSCommands(VEZIzarevViewModel& viewModel, std::function<void()> openStudioWindow,
                    QObject* parent = nullptr);
    ~ZembDNSCommands() override;

    // The application menu's four commands (Ctrl+Alt+D, K, S, B).
    QAction* toggleShield() const { return toggleShield_; }
    QAction* flushCache() const { return flushCache_; }
    QAction* openStudio() const { return openStudio_; }
    QAction* runLatencyBenchmark() const { return runLatencyBenchmark_; }
    // The tray's own entries.
    QAction* runSelfTest() const { return runSelfTest_; }
    QAction* copyDigCommand() const { return copyDigCommand_; }
    QAction* quit() const { return quit_; }

    // "ZembDNS": the four commands, as the menu bar holds them between Edit and Window.
    QMenu* commandMenu() const { return commandMenu_.get(); }
    // The whole application menu as a mouse opens it from the studio or the tray: the
    // commands, the kit's application entries (Settings…, feedback, hide, quit), Edit and
    // Window.
    QMenu* applicationMenu() const { return applicationMenu_.get(); }

    // Joins the kit's menu bar: the command menu takes its place before Window and the
    // application menu gains the kit's entries. Without a bar (tests of single views) the
    // application menu holds the commands only.
    void attachMenuBar(ZembAppMenuController* menus);

    // The entries whose shortcuts a window takes with QWidget::addActions: every keyed
    // entry of the application menu but Edit's, whose keys the focused widget answers
    // itself (text fields, lists, selectable labels).
    QList<QAction*> shortcutActions() const;

    ZembDNSCommandActions studioActions() const;

private:
    QAction* make(const char* objectName, const char* symbol);
    void retitle();
    void prepareApplicationMenu();

    QPointer<VEZIzarevViewModel> viewModel_;
    std::function<void()> openStudioWindow_;
    QAction* toggleShield_ = nullptr;
    QAction* flushCache_ = nullptr;
    QAction* openStudio_ = nullptr;
    QAction* runLatencyBenchmark_ = nullptr;
    QAction* runSelfTest_ = nullptr;
    QAction* copyDigCommand_ = nullptr;
    QAction* quit_ = nullptr;
    std::unique_ptr<QMenu> commandMenu_;
    std::unique_ptr<QMenu> applicationMenu_;
    QPointer<ZembAppMenuController> menus_;
    QPointer<QMenu> kitApplicationMenu_;
    QPointer<QMenu> kitEditMenu_;
    QPointer<QMenu> kitWindowMenu_;
};
