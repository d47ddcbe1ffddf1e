#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// What the running application last knew of its upstream, kept in the data folder
// ("upstream-health.json") for zembdns-cli status: whether queries sent upstream fail
// (three in a row, with no answer between), the resolver's reason of the newest failure,
// and the application's process id, so a reader can tell a report of a running
// application from one a stopped application left.
struct DNSUpstreamHealthReport {
    bool failing = false;
    std::string reason;  // empty while it answers
    std::int32_t pid = 0;

    bool operator==(const DNSUpstreamHealthReport&) const = default;
};

void to_json(nlohmann::json& json, const DNSUpstreamHealthReport& report);
// Strict: every key required.
void from_json(const nlohmann::json& json, DNSUpstreamHealthReport& report);
