/*
 * Logs the launch at once, then raises the first eligible top-level window from a timer, so that
 * part needs a running event loop. A reopen takes the same window path when the caller reports
 * visible windows; otherwise it only posts a notice and leaves showing a window to whoever
 * observes it. The launch signal is emitted even if no window was found to raise.
 */
#include "ZembKit/ui/Shell/ZembAppActivationDelegate.hpp"

#include <QApplication>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"

namespace {

constexpr int launchActivationDelayMilliseconds = 100;

// Matches on the native handle, which a widget has only after its window was created; null for a
// QWindow with no widget behind it.
QWidget* widgetOf(const QWindow* window) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

}  // namespace

ZembAppActivationDelegate::ZembAppActivationDelegate(QObject* parent)
    : ZembAppActivationDelegate(ZembBundleVersionKeys::main(), parent) {}

ZembAppActivationDelegate::ZembAppActivationDelegate(ZembBundleVersionKeys versionKeys, QObject* parent)
    : QObject(parent), versionKeys_(std::move(versionKeys)) {}

std::string ZembAppActivationDelegate::applicationName() {
    // Qt's display name already falls back to the application name, and that to the
    // executable's name.
    return QGuiApplication::applicationDisplayName().toStdString();
}

std::string ZembAppActivationDelegate::launchMessage(const std::string& name, const ZembAppVersion& version,
                                                     const std::string& operatingSystem) {
    return name + " " + version.detailedDisplay() + " launched (" + operatingSystem + ")";
}

void ZembAppActivationDelegate::applicationDidFinishLaunching() {
    const std::string name = applicationName();
    const ZembAppVersion version = ZembAppVersion::current(versionKeys_, "1.0.0", "100");
    ZembAppLogger::shared(name)->log(ZembLogLevel::info, "lifecycle",
                                     launchMessage(name, version, QSysInfo::prettyProductName().toStdString()));
    // With `this` as context, the timer call is dropped if the delegate is destroyed first.
    QTimer::singleShot(launchActivationDelayMilliseconds, this, [this] {
        bringStudioWindowToFront();
        emit launchActivationFinished();
    });
}

bool ZembAppActivationDelegate::handleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) {
        bringStudioWindowToFront();
    } else {
        ZembNotificationCenter::defaultCenter().post(zembReopenStudioWindow);
    }
    return true;
}

QWidget* ZembAppActivationDelegate::bringStudioWindowToFront() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        QWidget* widget = widgetOf(window);
        if (!widget || widget->windowType() != Qt::Window)
            continue;
        const bool minimized = widget->windowState() & Qt::WindowMinimized;
        if (!widget->isVisible() && !minimized)
            continue;
        // Clears only the minimised bit, so a maximised or full-screen window comes back in that
        // state.
        if (minimized)
            widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        widget->show();
        widget->raise();
        widget->activateWindow();
        return widget;
    }
    return nullptr;
}
