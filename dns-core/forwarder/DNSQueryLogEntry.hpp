#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/forwarder/DNSQueryAction.hpp"

// One answered query as the forwarder reports it; listed, counted, stored and exported
// by the rest of the system.
//
// JSON keys are the field names; "matchedRule" and "categoryName" are written only when
// present and may be missing when read, every other key is required. The timestamp is
// an ISO 8601 text with milliseconds.
struct DNSQueryLogEntry {
    std::string id;  // UUID text, fresh for every entry
    std::chrono::system_clock::time_point timestamp;
    std::string domain;      // the first question's name as parsed
    std::string recordType;  // the first question's type name
    DNSQueryAction action;
    std::string responseCode;  // mnemonic, "NOERROR"
    std::vector<std::string> answers;
    double latencyMs = 0;
    std::string upstreamName;
    std::optional<std::string> matchedRule;
    std::optional<std::string> categoryName;
    std::string clientAddress;

    // "0.1 ms" below one millisecond, "12 ms" from there on.
    std::string formattedLatency() const;

    bool operator==(const DNSQueryLogEntry&) const = default;
};

void to_json(nlohmann::json& json, const DNSQueryLogEntry& entry);
void from_json(const nlohmann::json& json, DNSQueryLogEntry& entry);
