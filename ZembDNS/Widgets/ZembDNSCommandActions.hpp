#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>

class QAbstractButton;

// The program's commands as the studio's controls reach them. The application makes each
// one once as a QAction (its text, shortcut, tooltip and state are decided there) and the
// tray menu, the popover, the header, the application menu and the keyboard share it. A
// control whose action is absent does nothing.
struct ZembDNSCommandActions {
    QPointer<QAction> toggleShield;
    QPointer<QAction> flushCache;
    QPointer<QMenu> applicationMenu;  // opened by the header's menu button
};

// Clicking `button` triggers `action`; the button shows the action's tooltip and enabled
// state as they change. A null action leaves the button as it is.
void bindButtonToAction(QAbstractButton* button, QAction* action);
