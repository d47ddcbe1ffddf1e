#pragma once

// Helpers of the shell's widget tests: a private home for the preferences, the locale
// variables for one scope, and waiting for window focus by event, never by a guessed time.

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

// The whole test program runs in a temporary home, so the standard user defaults are its own.
class ZembShellHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<ZembTemporaryHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<ZembTemporaryHome> home_;
};

// Sets the four locale variables for one scope (unset when not given) and restores them.
class ZembShellSystemLocale {
public:
    explicit ZembShellSystemLocale(std::map<std::string, std::string> values) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (auto found = values.find(name); found != values.end()) {
                ::setenv(name, found->second.c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ZembShellSystemLocale() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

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
