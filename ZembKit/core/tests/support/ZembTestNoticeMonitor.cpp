#include "ZembKit/core/tests/support/ZembTestNoticeMonitor.hpp"

#include <stdexcept>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"

using namespace std::chrono_literals;

namespace {

using Center = ZembDistributedNotificationCenter;

// What the kit's center matches on for one notice name.
std::string matchRule(const std::string& name) {
    return std::string("type='signal',path='") + Center::objectPath + "',interface='" +
           Center::interfaceName + "',member='" + Center::signalName + "',arg0='" + name + "'";
}

// dbus-monitor prints each string argument on a line of its own.
std::string argumentLine(const std::string& text) {
    return "string \"" + text + "\"";
}

bool endsWith(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ZembTestNoticeMonitor::ZembTestNoticeMonitor(const std::string& busAddress, std::string noticeName)
    : noticeLine_(argumentLine(noticeName)),
      monitor_({"dbus-monitor", "--address", busAddress, matchRule(noticeName), matchRule(markerName)}) {
    // Becoming a monitor takes its unique name away; the daemon tells it so only once the
    // match rules are in force.
    while (const auto line = monitor_.readLine(60s)) {
        if (line->find("member=NameLost") != std::string::npos)
            return;
    }
    throw std::runtime_error("dbus-monitor did not start watching the bus");
}

int ZembTestNoticeMonitor::countUntilMarker(std::chrono::milliseconds timeout, int expected) {
    int notices = 0;
    while (notices < expected) {
        const auto line = monitor_.readLine(timeout);
        if (!line)
            break;
        if (endsWith(*line, noticeLine_))
            ++notices;
    }
    Center::defaultCenter().post(markerName);
    const std::string marker = argumentLine(markerName);
    while (const auto line = monitor_.readLine(timeout)) {
        if (endsWith(*line, noticeLine_))
            ++notices;
        else if (endsWith(*line, marker))
            return notices;
    }
    return -1;
}
