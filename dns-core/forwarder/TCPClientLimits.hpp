#pragma once

#include <chrono>
#include <cstddef>

// How many DNS-over-TCP clients may hold a connection at once, and how long one may sit
// idle: from its accept until its query has arrived whole, and while its reply waits
// for it to read.
struct TCPClientLimits {
    // 0: a quarter of the process's descriptor limit, at most 512.
    std::size_t maxConnections = 0;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
};
