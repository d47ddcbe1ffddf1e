#pragma once

#include <chrono>
#include <cstddef>

// How many DNS-over-TCP clients may hold a connection at once, and how long one may sit
// idle: from its accept until its query has arrived whole, and while its reply waits
// for it to read.
struct TCPClientLimits {
    // 0: a quarter of the process's descriptor limit, at most 512.
    std::size_t maxConnections = 0;
    // Of those, how many may wait for the upstream at once; 0: three quarters of
    // maxConnections. Kept below it so that a slow upstream never fills every slot and
    // new clients (whose queries may be answered locally) still get in.
    std::size_t maxWaiting = 0;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
};
