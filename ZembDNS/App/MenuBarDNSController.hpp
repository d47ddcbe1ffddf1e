#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"

class QMenu;
class VEZIzarevViewModel;
class ZembDNSCommands;

// The tray item: a QSystemTrayIcon (StatusNotifierItem where the desktop offers one,
// XEmbed otherwise) whose icon is the state's symbol (the title is in its tooltip),
// redrawn on every change of the configuration, the forwarder, the statistics and the
// language; shown only where a tray can be. Left click
// opens or closes the popover; right click toggles the shield; the middle button, or Alt
// with a right click, opens the context menu. Everything shown comes from
// MenuBarDNSStatusPresenter; every command is one of the program's shared actions.
class MenuBarDNSController final : public QObject {
    Q_OBJECT

public:
    MenuBarDNSController(VEZIzarevViewModel& viewModel, ZembDNSCommands& commands, QObject* parent = nullptr);
    ~MenuBarDNSController() override;

    // Closes the popover, drops the subscriptions and removes the item.
    void tearDown();
    void renderStatusItem();
    void handleGesture(MenuBarDNSStatusPresenter::Gesture gesture, MenuBarDNSStatusPresenter::Modifiers modifiers);

    void showPopover();
    void closePopover();
    MenuBarDNSPopoverView* popover() const { return popover_; }
    // Built afresh each time it opens from the commands' actions, the application menu
    // last but Quit; pops up at the icon, or at the pointer.
    QMenu* showContextMenu();

    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    const MenuBarDNSStatusPresenter::Look& currentLook() const { return look_; }
    // The icon: the state's symbol in its colour filling a square of `height` pixels.
    static QImage renderIcon(const MenuBarDNSStatusPresenter::Look& look, int height);

private:
    static constexpr int reopenGuardMs = 300;

    void setUpStatusItem();
    bool closedByThisClick() const;
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QPointer<VEZIzarevViewModel> viewModel_;
    QPointer<ZembDNSCommands> commands_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    bool canShow_ = false;
    QPointer<MenuBarDNSPopoverView> popover_;
    QPointer<QMenu> contextMenu_;
    std::vector<QMetaObject::Connection> subscriptions_;
    MenuBarDNSStatusPresenter::Look look_;
    bool iconShowsLook_ = false;  // the icon was painted from look_'s symbol and colour
    QElapsedTimer sinceClose_;
    bool closingOnRequest_ = false;
    bool tornDown_ = false;
};
