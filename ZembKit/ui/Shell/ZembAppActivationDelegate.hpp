#pragma once

#include <QObject>
#include <string>

#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

class QWidget;

// The in-process notice posted when a reopen finds no visible window; the application
// shows its main window again on it. No object, no user info.
inline constexpr char zembReopenStudioWindow[] = "ruv.idazezodu.reopenStudioWindow";

// A ready-made launch and reopen handler for a suite application without one of its own:
// logs the launch, brings the main window forward shortly after it, and answers a reopen
// (a second launch handed to the running instance) by bringing the main window forward
// or, with no visible window, posting zembReopenStudioWindow. Main thread only.
class ZembAppActivationDelegate : public QObject {
    Q_OBJECT

public:
    explicit ZembAppActivationDelegate(QObject* parent = nullptr);
    // With the version keys to report (the running program's are the default).
    ZembAppActivationDelegate(ZembBundleVersionKeys versionKeys, QObject* parent = nullptr);

    // Once, when the event loop is about to run: logs "<name> <v… (…)> launched (<OS>)"
    // under "lifecycle" in the application's log and, 0.1 s later, brings the main window
    // forward (then emits launchActivationFinished).
    void applicationDidFinishLaunching();
    // A reopen: brings the main window forward when there are visible windows, else posts
    // zembReopenStudioWindow once. Always true, so the caller goes on with its own handling.
    bool handleReopen(bool hasVisibleWindows);

    // The first top-level window (in the application's order) that can be a main window
    // and is not a panel (Qt::Tool, Qt::Popup and other transient kinds are not): restored
    // if minimised, raised and activated. A hidden window stays hidden. Returns it, or
    // nothing when there is none.
    static QWidget* bringStudioWindowToFront();

    // The application name (display name, else application name, else executable name).
    static std::string applicationName();
    static std::string launchMessage(const std::string& name, const ZembAppVersion& version,
                                     const std::string& operatingSystem);

signals:
    void launchActivationFinished();

private:
    ZembBundleVersionKeys versionKeys_;
};
