#include "ZembDNS/App/ZembDNSLostDisplay.hpp"

#include "ZembDNS/App/ZembDNSLeakCheck.hpp"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

namespace {

QtMessageHandler previousHandler = nullptr;
// Left to the process: exit handlers must not destroy what the handler still calls.
std::function<void()>* shutDownSteps = nullptr;
bool shuttingDown = false;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    // Qt's words right before its exit(1) (qxcbconnection.cpp).
    if (shuttingDown || type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    shuttingDown = true;
    if (shutDownSteps && *shutDownSteps)
        (*shutDownSteps)();
    std::fflush(nullptr);
    // _exit skips the sanitizer's check at exit: under it, the program checks here.
    ZembDNSLeakCheck::beforeImmediateEnd();
    ::_exit(0);
}

}  // namespace

namespace ZembDNSLostDisplay {

void install(std::function<void()> shutDown) {
    shutDownSteps = new std::function<void()>(std::move(shutDown));
    previousHandler = qInstallMessageHandler(onMessage);
}

}  // namespace ZembDNSLostDisplay
