#pragma once

// Helpers of the shell's widget tests: waiting for window focus by event, never by a
// guessed time, and finding menu entries by their shown text.

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>
#include <functional>

#include <gtest/gtest.h>

#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestSystemLocale.hpp"

// Processes events until `done` holds; false when 10 s pass first.
inline bool zembWaitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Shows the widget's window, makes it active and gives the widget keyboard focus.
inline bool zembFocus(QWidget* widget) {
    QWidget* window = widget->window();
    window->show();
    window->activateWindow();
    if (!zembWaitFor([window] { return QApplication::activeWindow() == window; }))
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    return zembWaitFor([widget] { return QApplication::focusWidget() == widget; });
}

// The entry of a menu bar's menu whose shown text is `text` (mnemonic doubling undone).
inline QAction* zembFindAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        QString shown = action->text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (shown == text)
            return action;
    }
    return nullptr;
}

inline QMenu* zembTopMenu(QMenuBar* bar, int index) {
    const auto actions = bar->actions();
    return index < actions.size() ? actions[index]->menu() : nullptr;
}

// A key pressed and released in a window, entering through its QWindow as the window
// system's keys do: shortcuts are matched first, then the focused widget gets the key.
inline void zembPressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                         const QString& text = QString()) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, modifiers, text);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
    }
}
