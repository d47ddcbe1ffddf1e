#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The forwarder's listening status as its owner shows it.
struct ProxyRuntimeSnapshot {
    bool isRunning = false;                // at least one listener is ready
    std::uint16_t listeningPort = 0;       // the port being served or last requested
    bool udpActive = false;                // the UDP listener is ready and has not failed or stopped since
    bool tcpActive = false;                // the same for TCP
    std::optional<std::string> lastError;  // what went wrong, for display

    bool operator==(const ProxyRuntimeSnapshot&) const = default;
};
