/*
 * Gives the selectable upstreams as a value type that wraps an enum, so a preset copies, compares
 * and switches like a number while offering its names and endpoints as methods. The methods look
 * up a table indexed by the enum value, and the JSON functions carry the preset as its raw text.
 */
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The encrypted upstreams the user can pick, with their published endpoints.
class DNSUpstreamPreset {
public:
    // The numeric values are row indexes of the preset table, so reordering the cases means
    // reordering the rows.
    enum Value : std::uint8_t {
        cloudflare,
        cloudflareMalware,
        cloudflareFamily,
        quad9,
        mullvadAdBlock,
        adGuard,
        nextDNS,
        custom,
    };
    // fromRaw searches only these values; a case left out could be written to JSON but not read
    // back.
    static constexpr std::array<Value, 8> allCases = {
        cloudflare, cloudflareMalware, cloudflareFamily, quad9, mullvadAdBlock, adGuard, nextDNS, custom,
    };
    // The presets raced by the latency benchmark.
    static constexpr std::array<Value, 6> benchmarkPresets = {
        cloudflare, cloudflareMalware, quad9, mullvadAdBlock, adGuard, nextDNS,
    };
    static constexpr std::uint16_t dotPort = 853;

    constexpr DNSUpstreamPreset() = default;  // the first case
    constexpr DNSUpstreamPreset(Value value) : value_(value) {}
    // Comparisons go through this conversion, since the class declares no operator== of its own.
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // the case name
    std::string_view id() const { return rawValue(); }
    static std::optional<DNSUpstreamPreset> fromRaw(std::string_view raw);

    std::string_view displayName() const;
    std::string_view badgeText() const;
    std::string localizedSubtitle(ZembLanguage language) const;
    std::string_view defaultDoHURL() const;
    std::string_view defaultDoTHost() const;
    // Address literals, IPv4 first.
    std::span<const std::string_view> bootstrapIPs() const;

private:
    Value value_ = cloudflare;
};

void to_json(nlohmann::json& json, const DNSUpstreamPreset& preset);
void from_json(const nlohmann::json& json, DNSUpstreamPreset& preset);
