#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <functional>

// The views zembdns-snap draws, one subcommand each. Every one runs in a temporary home
// with a private session bus over a real view model; argv[0] is the subcommand's name.
int snapStudio(int argc, char** argv);
int snapLanguage(int argc, char** argv);
int snapLiveTest(int argc, char** argv);
int snapLink(int argc, char** argv);
int snapSheet(int argc, char** argv);
int snapTab(int argc, char** argv);
int snapWireGuard(int argc, char** argv);
int snapWireGuardProfiles(int argc, char** argv);
int snapPopover(int argc, char** argv);
int snapNotices(int argc, char** argv);
int snapQuit(int argc, char** argv);
int snapSetAside(int argc, char** argv);
int snapQuitPending(int argc, char** argv);
int snapSaveFailed(int argc, char** argv);

// Runs the event loop until `done` holds, for up to 30 s; answers `done()`.
inline bool snapWaitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}
