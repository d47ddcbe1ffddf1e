#pragma once

#include <chrono>
#include <string>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

// dbus-monitor on a test's private bus, watching the distributed notices of one name with
// the match rule the kit's notification center uses, and counting them up to a marker
// notice the test posts itself through the default center: the bus keeps one sender's
// signals in order, so every notice posted before the marker has been seen by then.
class ZembTestNoticeMonitor {
public:
    // Returns once dbus-monitor is watching (it has become a monitor of the bus); throws
    // std::runtime_error when it cannot be started or does not get there in time.
    ZembTestNoticeMonitor(const std::string& busAddress, std::string noticeName);

    // Notices of the watched name seen since the last marker, up to a new one; -1 when
    // the marker has not come within `timeout`. The marker is posted only once `expected`
    // notices have come (or `timeout` has passed): notices another process posted reach
    // the bus over its own connection, which the daemon may read after the marker's.
    int countUntilMarker(std::chrono::milliseconds timeout, int expected = 0);

    // The distributed notice name of the markers.
    static constexpr const char* markerName = "zemb.test.marker";

private:
    std::string noticeLine_;
    ZembTestDaemon monitor_;
};
