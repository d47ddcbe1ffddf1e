#pragma once

#include <nlohmann/json_fwd.hpp>
#include <set>

#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/SplitTunnelMode.hpp"
#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

// The fixed DNS settings a network profile stands for, with the tunnel advice shown
// beside it. Nothing stores a preset; `preset(for:)` builds it.
struct DNSProfilePreset {
    NetworkProfileKind kind;
    DNSUpstreamConfiguration upstream;
    std::set<BlocklistCategory> enabledCategories;
    SinkholeMode sinkholeMode;
    bool recommendWireGuard = false;
    SplitTunnelMode recommendedSplitMode;

    std::string_view id() const { return kind.rawValue(); }

    static DNSProfilePreset preset(NetworkProfileKind kind);

    // An upstream of the given preset and mode with the standard values of the other
    // four fields: no NextDNS profile, Cloudflare's DoH URL and DoT host, port 853.
    // A new configuration and every profile preset carry them.
    static DNSUpstreamConfiguration standardUpstream(DNSUpstreamPreset preset, DNSProtocolMode protocolMode);

    bool operator==(const DNSProfilePreset&) const = default;
};

// Every key is required when reading.
void to_json(nlohmann::json& json, const DNSProfilePreset& preset);
void from_json(const nlohmann::json& json, DNSProfilePreset& preset);
