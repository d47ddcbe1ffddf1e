#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A snapshot of the system's DNS settings, compared field by field.
struct SystemDNSStatus {
    // NetworkManager's active connections; empty when it lists none or is not running.
    std::vector<std::string> networkServices;
    // NetworkManager answered: without it there is no connection for a script to name.
    bool networkManagerFound = false;
    // Nameserver addresses of the system resolver, duplicates dropped, first-seen order.
    std::vector<std::string> activeResolvers;
    std::string scutilRawSummary;
    std::optional<std::string> currentSSID;
    // activeResolvers holds exactly "127.0.0.1" or "::1".
    bool pointsToLocalhost = false;
    std::chrono::system_clock::time_point inspectedAt;

    bool operator==(const SystemDNSStatus&) const = default;
};
