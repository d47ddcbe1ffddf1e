#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/diagnostics/DNSSecurityAuditCheck.hpp"

// What one security audit found. Kept in memory only, for display.
struct DNSSecurityAuditReport {
    // When the audit finished, read after the last check.
    std::chrono::system_clock::time_point ranAt;
    // The upstream query's latency as the resolver measured it; absent when it failed.
    std::optional<double> upstreamRTTMs;
    // The AD bit of the upstream query's response; false when it failed.
    bool dnssecAuthenticated = false;
    // The first answer of the resolver-address query; absent when it failed or had none.
    std::optional<std::string> observedResolverIP;
    // In the order made: "upstream", "dnssec" (only when the upstream answered),
    // "local-proxy", "blocklist", "system-dns".
    std::vector<DNSSecurityAuditCheck> checks;

    int passedCount() const;

    bool operator==(const DNSSecurityAuditReport&) const = default;
};
