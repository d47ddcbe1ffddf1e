/*
 * Runs a dbus-daemon of its own from a configuration written into folder_, and points
 * DBUS_SESSION_BUS_ADDRESS at it until the object is destroyed. A missing program or a daemon that
 * gives no address is reported through problem_ with the variable left as it was, so callers look
 * at problem() before they connect.
 */
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace std::chrono_literals;

ZembTestSessionBus::ZembTestSessionBus() : folder_("zemb-bus") {
    // Saved before the early returns, because the destructor restores from savedAddress_ even when
    // no bus was started.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        savedAddress_ = old;
    if (!zembTestHasProgram("dbus-daemon")) {
        problem_ = "dbus-daemon is not installed";
        return;
    }
    const std::string root = folder_.path();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(root + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << root
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    daemon_ = std::make_unique<ZembTestDaemon>(std::vector<std::string>{
        "dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + root + "/bus.conf"});
    const auto address = daemon_->readLine(30s);
    if (!address || address->empty()) {
        problem_ = "the private session bus did not start";
        return;
    }
    address_ = *address;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

ZembTestSessionBus::~ZembTestSessionBus() {
    if (savedAddress_)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress_->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_.reset();
}

ZembTestSessionBus& ZembTestSessionBus::program() {
    static ZembTestSessionBus bus;
    return bus;
}
