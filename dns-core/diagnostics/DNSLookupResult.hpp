#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/wire/DNSAnswerDisplay.hpp"
#include "dns-core/upstream/DNSProtocolMode.hpp"
#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSResponseCode.hpp"

// What a one-shot name lookup found, ready to show. Failures are reported inside it.
struct DNSLookupResult {
    // The normalised name asked; the raw input when it normalised to nothing.
    std::string domain;
    DNSRecordType recordType;
    // FORMERR for an empty name, SERVFAIL for any other failure.
    DNSResponseCode responseCode;
    // The answer section in message order; empty on failure.
    std::vector<DNSAnswerDisplay> answers;
    // 0 on failure.
    double latencyMs = 0;
    std::string upstreamName;
    DNSProtocolMode protocolMode;
    bool fromCache = false;
    // Length of the reply message; 0 on failure.
    std::size_t rawByteCount = 0;
    // Absent on success.
    std::optional<std::string> errorMessage;
    // The protocol with the DoT port really used: "DoH (POST)", "DoT (TLS:853)", "DoT (TLS:25853)".
    std::string protocolLabel;

    friend bool operator==(const DNSLookupResult&, const DNSLookupResult&) = default;
};
