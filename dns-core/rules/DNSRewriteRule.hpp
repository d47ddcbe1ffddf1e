#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// Which address family a rewrite target belongs to.
enum class DNSRewriteAddressFamily : std::uint8_t { ipv4, ipv6 };

std::string_view rawValue(DNSRewriteAddressFamily family);  // "ipv4", "ipv6"
std::optional<DNSRewriteAddressFamily> dnsRewriteAddressFamilyFromRaw(std::string_view raw);
void to_json(nlohmann::json& json, DNSRewriteAddressFamily family);
void from_json(const nlohmann::json& json, DNSRewriteAddressFamily& family);

// One local rewrite: a host name, or "*." and a domain, answered with a fixed address.
struct DNSRewriteRule {
    std::string id;  // UUID text, upper case
    std::string domainPattern;
    std::string targetIP;
    std::string note;
    bool isEnabled = true;

    // Trims the pattern, target and note and lower-cases the pattern; validates
    // nothing. Without an id the rule gets a new one.
    static DNSRewriteRule make(std::string_view domainPattern, std::string_view targetIP,
                               std::string_view note = "", bool isEnabled = true,
                               std::optional<std::string> id = std::nullopt);

    bool operator==(const DNSRewriteRule&) const = default;
};

void to_json(nlohmann::json& json, const DNSRewriteRule& rule);
// All five keys are required and taken as stored.
void from_json(const nlohmann::json& json, DNSRewriteRule& rule);
