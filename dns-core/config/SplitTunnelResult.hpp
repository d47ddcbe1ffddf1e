#pragma once

#include <string>
#include <vector>

// The AllowedIPs that a split-tunnel choice gives, IPv4 blocks first.
struct SplitTunnelResult {
    std::vector<std::string> allowedIPs;
    std::vector<std::string> excludedCIDRs;  // normalised, merged and sorted; IPv4 first
    int ipv4PrefixCount = 0;
    int ipv6PrefixCount = 0;

    // The form of an AllowedIPs line: the blocks joined by ", ".
    std::string allowedIPsCSV() const;

    bool operator==(const SplitTunnelResult&) const = default;
};
