/*
 * Supplies the fixed DNS settings for each kind of network and moves them to and from JSON. The
 * preset function picks the settings by kind and has standardUpstream fill in the upstream, so a
 * profile names just a server preset and a protocol. The result is built anew on each call and
 * shares nothing with earlier ones. The two JSON functions must agree on their key names, because
 * reading requires every key that writing produces.
 */
#include "dns-core/config/DNSProfilePreset.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

using C = BlocklistCategory;

// Listed by hand: a category added to the enumeration reaches publicCafe and maxPrivacy only once
// it is named here too.
const std::set<BlocklistCategory> allCategories = {C::ads,    C::trackers, C::telemetry,
                                                   C::social, C::malware,  C::cryptoMiners};

}  // namespace

DNSUpstreamConfiguration DNSProfilePreset::standardUpstream(DNSUpstreamPreset preset,
                                                            DNSProtocolMode protocolMode) {
    // The DoH URL and DoT host do not follow the requested preset: a quad9 upstream still carries
    // Cloudflare's values in these two fields.
    const DNSUpstreamPreset cloudflare = DNSUpstreamPreset::cloudflare;
    return DNSUpstreamConfiguration::make(preset, protocolMode, "", cloudflare.defaultDoHURL(),
                                          cloudflare.defaultDoTHost(), DNSUpstreamPreset::dotPort);
}

DNSProfilePreset DNSProfilePreset::preset(NetworkProfileKind kind) {
    // Without a default label, a compiler's switch warning can point out a kind that has no case.
    // Such a kind would get the settings of home, with home as its kind field.
    switch (kind) {
        case NetworkProfileKind::home:
            // The braces fill the fields by position, in the order the struct declares them; the
            // bool is recommendWireGuard. Reordering the struct means reordering every case.
            return {kind,
                    standardUpstream(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST),
                    {C::ads, C::trackers, C::malware, C::cryptoMiners},
                    SinkholeMode::zeroIP,
                    false,
                    SplitTunnelMode::excludeLocalLAN};
        case NetworkProfileKind::office:
            return {kind,
                    standardUpstream(DNSUpstreamPreset::quad9, DNSProtocolMode::dohPOST),
                    {C::trackers, C::malware, C::cryptoMiners},
                    SinkholeMode::zeroIP,
                    true,
                    SplitTunnelMode::excludeLocalLAN};
        case NetworkProfileKind::publicCafe:
            return {
                kind,          standardUpstream(DNSUpstreamPreset::mullvadAdBlock, DNSProtocolMode::dotTLS),
                allCategories, SinkholeMode::zeroIP,
                true,          SplitTunnelMode::fullTunnel};
        case NetworkProfileKind::maxPrivacy:
            // Differs from publicCafe only in the sinkhole mode, nxdomain instead of zeroIP.
            return {
                kind,          standardUpstream(DNSUpstreamPreset::mullvadAdBlock, DNSProtocolMode::dotTLS),
                allCategories, SinkholeMode::nxdomain,
                true,          SplitTunnelMode::fullTunnel};
    }
    return preset(NetworkProfileKind::home);  // not reached: the switch names every case
}

void to_json(nlohmann::json& json, const DNSProfilePreset& preset) {
    json = nlohmann::json{
        {"kind", preset.kind},
        {"upstream", preset.upstream},
        {"enabledCategories", preset.enabledCategories},
        {"sinkholeMode", preset.sinkholeMode},
        {"recommendWireGuard", preset.recommendWireGuard},
        {"recommendedSplitMode", preset.recommendedSplitMode},
    };
}

void from_json(const nlohmann::json& json, DNSProfilePreset& preset) {
    using namespace ZembJSONReader;
    // The new value is complete before it is assigned, so a read that throws leaves the caller's
    // preset as it was.
    preset = DNSProfilePreset{
        required<NetworkProfileKind>(json, "kind"),
        required<DNSUpstreamConfiguration>(json, "upstream"),
        required<std::set<BlocklistCategory>>(json, "enabledCategories"),
        required<SinkholeMode>(json, "sinkholeMode"),
        required<bool>(json, "recommendWireGuard"),
        required<SplitTunnelMode>(json, "recommendedSplitMode"),
    };
}
