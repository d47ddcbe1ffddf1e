/*
 * Checks what the activation delegate does at launch, on a reopen request and when it picks a
 * window to bring forward. Launching writes one log entry under the application's display name and
 * then finishes on a later event-loop turn, announced by a signal. Reopening is observed through
 * the process-wide notification center. The window tests depend on which top-level widgets exist
 * at that moment, so each test creates its own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSysInfo>
#include <QWidget>
#include <filesystem>

namespace fs = std::filesystem;

#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/ui/Shell/ZembAppActivationDelegate.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

namespace {

// Counts the reopen notices posted while it lives.
struct ReopenNotices {
    ReopenNotices() {
        // The callback captures this, so the registration must not outlive the object; the
        // destructor removes it by the stored token.
        token = ZembNotificationCenter::defaultCenter().addObserver(
            zembReopenStudioWindow, [this](const ZembNotification& notice) {
                ++count;
                // Turns true if the notice brings either an object or user info; the reopen notice
                // is expected to have neither.
                carriedSomething = notice.object.has_value() || !notice.userInfo.is_null();
            });
    }
    ~ReopenNotices() { ZembNotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    bool carriedSomething = false;
    ZembNotificationCenter::Token token;
};

}  // namespace

TEST(ZembAppActivationDelegate, LogsTheLaunchWithFallbackVersionAndBringsTheMainWindowForward) {
    ZembTemporaryHome home;
    // The display name is global to the process. The log entry, the logger looked up below and the
    // log directory all carry it, and the end of the test resets it.
    QGuiApplication::setApplicationDisplayName("Activation Test App");
    // Shown before the main window, so picking simply the first visible window would choose this
    // panel.
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    QWidget main;
    main.show();
    main.showMinimized();

    // One key is absent and the other holds only spaces; both must lead to the fallbacks, giving
    // "v1.0.0 (100)".
    ZembAppActivationDelegate delegate(ZembBundleVersionKeys{std::nullopt, std::string("  ")});
    bool finished = false;
    QObject::connect(&delegate, &ZembAppActivationDelegate::launchActivationFinished, [&] { finished = true; });
    delegate.applicationDidFinishLaunching();

    auto entries = ZembAppLogger::shared("Activation Test App")->recentEntries(10, ZembLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZembLogLevel::info);
    EXPECT_EQ(entries[0].category, "lifecycle");
    EXPECT_EQ(entries[0].message,
              "Activation Test App v1.0.0 (100) launched (" + QSysInfo::prettyProductName().toStdString() + ")");
    EXPECT_TRUE(fs::exists(home.path() / ".local/share/Zembrakor/Activation Test App/logs"));

    ASSERT_TRUE(zembWaitUntil([&] { return finished; }));
    EXPECT_FALSE(main.windowState() & Qt::WindowMinimized) << "a minimised main window is restored";
    QGuiApplication::setApplicationDisplayName(QString());
}

TEST(ZembAppActivationDelegate, ReopenPostsOneNoticeOnlyWithoutVisibleWindows) {
    ZembAppActivationDelegate delegate;
    {
        // The inner scope ends this observer before the next one registers, so the second half
        // counts from zero.
        ReopenNotices notices;
        EXPECT_TRUE(delegate.handleReopen(false));
        EXPECT_EQ(notices.count, 1);
        EXPECT_FALSE(notices.carriedSomething);
    }
    ReopenNotices notices;
    QWidget main;
    main.show();
    EXPECT_TRUE(delegate.handleReopen(true));
    EXPECT_EQ(notices.count, 0);
}

TEST(ZembAppActivationDelegate, OnlyARegularVisibleWindowIsBroughtForward) {
    QWidget tool(nullptr, Qt::Tool);
    QWidget popup(nullptr, Qt::Popup);
    tool.show();
    popup.show();
    QWidget hidden;
    hidden.winId();  // exists as a window, but was never shown
    EXPECT_EQ(ZembAppActivationDelegate::bringStudioWindowToFront(), nullptr) << "panels only: nothing moves";
    EXPECT_FALSE(hidden.isVisible());

    // Both are regular and visible, and the one created first is expected even though the other
    // was shown last.
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    EXPECT_EQ(ZembAppActivationDelegate::bringStudioWindowToFront(), &first) << "the first in the application's order";
}
