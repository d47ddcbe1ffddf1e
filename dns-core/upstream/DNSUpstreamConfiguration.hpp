#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "dns-core/upstream/DNSProtocolMode.hpp"
#include "dns-core/upstream/DNSUpstreamPreset.hpp"

struct DNSTransportEndpoint {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const DNSTransportEndpoint&) const = default;
};

// The user's choice of encrypted upstream, as stored in the configuration.
struct DNSUpstreamConfiguration {
    DNSUpstreamPreset preset = DNSUpstreamPreset::cloudflare;
    DNSProtocolMode protocolMode = DNSProtocolMode::dohPOST;
    std::string nextDNSProfileID;
    std::string customDoHURL;
    std::string customDoTHost;
    std::uint16_t customDoTPort = DNSUpstreamPreset::dotPort;

    // The member-wise initializer: trims the texts and stores port 0 as 853. Values
    // decoded from storage bypass it and are kept as stored.
    static DNSUpstreamConfiguration make(DNSUpstreamPreset preset, DNSProtocolMode protocolMode,
                                         std::string_view nextDNSProfileID = "",
                                         std::string_view customDoHURL = "",
                                         std::string_view customDoTHost = "",
                                         std::uint16_t customDoTPort = 853);

    // The profile id reduced to letters, numbers, "-" and "_".
    std::string sanitizedNextDNSProfileID() const;
    // The DoH URL text (a custom one trimmed of white space); nothing when a custom URL
    // is not an https URL with a host.
    std::optional<std::string> resolvedDoHURL() const;
    // The DoT host (a custom one trimmed of white space, empty when there is none) and port.
    DNSTransportEndpoint resolvedDoTEndpoint() const;
    // The upstream's name in logs, results and the command-line tool.
    std::string displaySummary() const;
    // The protocol as the status lines show it, with the DoT port really used:
    // "DoH (POST)", "DoH (GET)", "DoT (TLS:853)", "DoT (TLS:25853)".
    std::string protocolLabel() const;
    // The protocol's description, with the DoT port really used where it is not 853.
    std::string localizedProtocolDescription(ZembLanguage language) const;

    bool operator==(const DNSUpstreamConfiguration&) const = default;
};

void to_json(nlohmann::json& json, const DNSUpstreamConfiguration& configuration);
// Every key is required; an unknown raw value or an out-of-range port fails.
void from_json(const nlohmann::json& json, DNSUpstreamConfiguration& configuration);
