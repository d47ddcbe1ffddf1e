#include "dns-core/config/ZembDNSConfig.hpp"

#include <algorithm>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/DNSProfilePreset.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

// The name and peer name of the tunnel profile that first-schema files carry.
constexpr std::string_view legacyTunnelName = "ZembShield Tunnel";
constexpr std::string_view legacyPeerName = "Primary Exit";

}  // namespace

ZembDNSConfig ZembDNSConfig::make(
    std::int64_t schemaVersion, bool shieldEnabled, std::uint16_t proxyPort, bool cacheEnabled,
    std::int64_t cacheMaxEntries, NetworkProfileKind activeProfileKind, bool autoSwitchWiFiProfiles,
    NetworkProfileKind defaultUnknownWiFiProfile, DNSUpstreamConfiguration upstream,
    SinkholeMode sinkholeMode, std::set<BlocklistCategory> enabledCategories,
    std::vector<std::string> customBlocklist, std::vector<std::string> customAllowlist,
    std::vector<DNSRewriteRule> localRewrites, std::vector<std::string> mobileConfigExcludedSSIDs,
    std::vector<RemoteBlocklistSubscription> remoteSubscriptions, std::vector<WiFiProfileRule> wifiRules,
    std::vector<WireGuardConfig> wireGuardConfigs, std::optional<std::string> selectedWireGuardConfigID,
    bool startInMenuBarOnly, bool hideDockIcon, bool notificationsEnabled) {
    return ZembDNSConfig{
        schemaVersion,
        shieldEnabled,
        clampPort(proxyPort),
        cacheEnabled,
        clampCacheEntries(cacheMaxEntries),
        activeProfileKind,
        autoSwitchWiFiProfiles,
        defaultUnknownWiFiProfile,
        std::move(upstream),
        sinkholeMode,
        std::move(enabledCategories),
        std::move(customBlocklist),
        std::move(customAllowlist),
        std::move(localRewrites),
        std::move(mobileConfigExcludedSSIDs),
        std::move(remoteSubscriptions),
        std::move(wifiRules),
        std::move(wireGuardConfigs),
        std::move(selectedWireGuardConfigID),
        startInMenuBarOnly,
        hideDockIcon,
        notificationsEnabled,
    };
}

DNSUpstreamConfiguration ZembDNSConfig::defaultUpstream() {
    return DNSProfilePreset::standardUpstream(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST);
}

std::set<BlocklistCategory> ZembDNSConfig::defaultCategories() {
    return {BlocklistCategory::ads, BlocklistCategory::trackers, BlocklistCategory::malware,
            BlocklistCategory::cryptoMiners};
}

std::uint16_t ZembDNSConfig::clampPort(std::uint16_t port) {
    if (port == 53 || port >= 1024)
        return port;
    return defaultNonRootPort;
}

std::int64_t ZembDNSConfig::clampCacheEntries(std::int64_t entries) {
    return std::clamp(entries, minCacheEntries, maxCacheEntries);
}

std::optional<std::string> ZembDNSConfig::excludedNetworkProblem(std::string_view name) {
    // The entry drops blank pieces. A stored name may hold a comma the entry splits at:
    // a network's name can, and the profile excludes it as stored.
    if (ZembUnicode::trimmingWhitespaceAndNewlines(name).empty())
        return std::string("the network name is blank");
    return std::nullopt;
}

bool ZembDNSConfig::isLegacyPlaceholderWireGuard(const WireGuardConfig& config) {
    if (config.name != legacyTunnelName || config.peers.size() != 1)
        return false;
    const WireGuardPeer& peer = config.peers.front();
    return peer.name == legacyPeerName &&
           ZembUnicode::trimmingWhitespaceAndNewlines(peer.publicKey).empty() &&
           peer.endpoint == WireGuardPeer::placeholderEndpoint;
}

void ZembDNSConfig::applyProfile(NetworkProfileKind kind) {
    DNSProfilePreset preset = DNSProfilePreset::preset(kind);
    activeProfileKind = kind;
    upstream.preset = preset.upstream.preset;
    upstream.protocolMode = preset.upstream.protocolMode;
    enabledCategories = std::move(preset.enabledCategories);
    sinkholeMode = preset.sinkholeMode;
}

void to_json(nlohmann::json& json, const ZembDNSConfig& config) {
    // The records with ids can refuse to encode; they are encoded before the braced list,
    // since GCC 12 leaks the list's finished elements when one throws.
    nlohmann::json localRewrites = config.localRewrites;
    nlohmann::json remoteSubscriptions = config.remoteSubscriptions;
    nlohmann::json wifiRules = config.wifiRules;
    nlohmann::json wireGuardConfigs = config.wireGuardConfigs;
    std::optional<std::string> selection;
    if (config.selectedWireGuardConfigID)
        selection = ZembJSON::writableUUID(*config.selectedWireGuardConfigID);
    json = nlohmann::json{
        {"schemaVersion", config.schemaVersion},
        {"shieldEnabled", config.shieldEnabled},
        {"proxyPort", config.proxyPort},
        {"cacheEnabled", config.cacheEnabled},
        {"cacheMaxEntries", config.cacheMaxEntries},
        {"activeProfileKind", config.activeProfileKind},
        {"autoSwitchWiFiProfiles", config.autoSwitchWiFiProfiles},
        {"defaultUnknownWiFiProfile", config.defaultUnknownWiFiProfile},
        {"upstream", config.upstream},
        {"sinkholeMode", config.sinkholeMode},
        {"enabledCategories", config.enabledCategories},
        {"customBlocklist", config.customBlocklist},
        {"customAllowlist", config.customAllowlist},
        {"localRewrites", std::move(localRewrites)},
        {"mobileConfigExcludedSSIDs", config.mobileConfigExcludedSSIDs},
        {"remoteSubscriptions", std::move(remoteSubscriptions)},
        {"wifiRules", std::move(wifiRules)},
        {"wireGuardConfigs", std::move(wireGuardConfigs)},
        {"startInMenuBarOnly", config.startInMenuBarOnly},
        {"hideDockIcon", config.hideDockIcon},
        {"notificationsEnabled", config.notificationsEnabled},
    };
    if (selection)
        json["selectedWireGuardConfigID"] = *selection;
}

void from_json(const nlohmann::json& json, ZembDNSConfig& config) {
    config = nlohmann::adl_serializer<ZembDNSConfig>::from_json(json);
}

ZembDNSConfig nlohmann::adl_serializer<ZembDNSConfig, void>::from_json(const nlohmann::json& json) {
    return decodeZembDNSConfig(json, nullptr);
}

namespace {

// Why an entry did not read, in this program's words: the JSON library's own prefix
// ("[json.exception.type_error.302] ") is no part of what the user is told.
std::string entryProblem(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        const std::size_t end = text.find("] ");
        if (end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// What an entry must be beyond reading: the rule its entry (the CLI, the application)
// applies. Nothing for an entry that meets it.
template <typename T>
using EntryRule = std::optional<std::string> (*)(const T&);

// The entries of a list that read and meet their entry's rule, each on its own: one bad
// entry costs that entry only.
template <typename T>
std::vector<T> readableEntries(const nlohmann::json& json, std::string_view key, std::vector<T> fallback,
                               ZembDNSConfig::SkippedEntries* skipped, EntryRule<T> rule = nullptr) {
    const nlohmann::json* found = ZembJSONReader::presentMember(json, key);
    if (!found)
        return fallback;
    if (!found->is_array())
        return found->get<std::vector<T>>();  // throws: the list itself is of the wrong type
    std::vector<T> entries;
    entries.reserve(found->size());
    const auto skip = [&](std::size_t index, const auto& problem) {
        if (skipped)
            skipped->add([&] { return std::string(key) + "[" + std::to_string(index) + "]: " + problem(); });
    };
    for (std::size_t index = 0; index < found->size(); ++index) {
        const nlohmann::json& stored = (*found)[index];
        // A line of the wrong type is told as the decoder would tell it, without the cost
        // of its exception: a file may hold a million of them.
        if constexpr (std::is_same_v<T, std::string>) {
            if (!stored.is_string()) {
                skip(index, [&] { return std::string("type must be string, but is ") + stored.type_name(); });
                continue;
            }
        }
        try {
            T entry = stored.get<T>();
            if (rule) {
                if (std::optional<std::string> problem = rule(entry)) {
                    skip(index, [&] { return *problem; });
                    continue;
                }
            }
            entries.push_back(std::move(entry));
        } catch (const std::exception& error) {
            skip(index, [&] { return entryProblem(error); });
        }
    }
    return entries;
}

// The categories that read: one of a newer release, or a typo, costs itself only.
std::set<BlocklistCategory> readableCategories(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* skipped) {
    const nlohmann::json* found = ZembJSONReader::presentMember(json, "enabledCategories");
    if (found && found->is_array()) {
        // Told as a category this release does not know, not as the decoder's complaint.
        std::set<BlocklistCategory> categories;
        for (std::size_t index = 0; index < found->size(); ++index) {
            const nlohmann::json& entry = (*found)[index];
            if (entry.is_string() && !BlocklistCategory::fromRaw(entry.get<std::string>())) {
                if (skipped)
                    skipped->add([&] {
                        return "enabledCategories[" + std::to_string(index) + "]: \"" + entry.get<std::string>() +
                               "\" is no category this version knows";
                    });
                continue;
            }
            try {
                categories.insert(entry.get<BlocklistCategory>());
            } catch (const std::exception& error) {
                if (skipped)
                    skipped->add(
                        [&] { return "enabledCategories[" + std::to_string(index) + "]: " + entryProblem(error); });
            }
        }
        return categories;
    }
    std::vector<BlocklistCategory> read = readableEntries<BlocklistCategory>(json, "enabledCategories", {}, skipped);
    return {read.begin(), read.end()};
}

std::optional<std::string> rewriteProblem(const DNSRewriteRule& rule) {
    return DNSRewriteEngine::ruleProblem(rule);
}

std::optional<std::string> listProblem(const RemoteBlocklistSubscription& list) {
    return RemoteBlocklistSubscription::entryProblem(list.name, list.urlString);
}

std::optional<std::string> wifiRuleProblem(const WiFiProfileRule& rule) {
    return WiFiProfileRule::entryProblem(rule.ssidPattern);
}

std::optional<std::string> blockLineProblem(const std::string& line) {
    if (BlocklistRuleSyntax::isCustomListEntry(line, false))
        return std::nullopt;
    return "\"" + line + "\" is no rule this list can read";
}

std::optional<std::string> allowLineProblem(const std::string& line) {
    if (BlocklistRuleSyntax::isCustomListEntry(line, true))
        return std::nullopt;
    return "\"" + line + "\" is no rule this list can read";
}

std::optional<std::string> excludedNetworkProblem(const std::string& name) {
    return ZembDNSConfig::excludedNetworkProblem(name);
}

// The upstream as stored; a custom address the entry would refuse for the protocol that
// uses it is told. It stays in the file for the user to correct, and nothing uses it: the
// resolver refuses it by the same rule, so queries fail rather than go to a resolver the
// user did not pick.
DNSUpstreamConfiguration readableUpstream(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* skipped) {
    DNSUpstreamConfiguration upstream = ZembJSONReader::required<DNSUpstreamConfiguration>(json, "upstream");
    if (upstream.preset != DNSUpstreamPreset::custom)
        return upstream;
    const bool overTLS = upstream.protocolMode == DNSProtocolMode::dotTLS;
    if (!EncryptedDNSResolver::endpointFailure(upstream))
        return upstream;
    const std::string& field = overTLS ? upstream.customDoTHost : upstream.customDoHURL;
    if (skipped) {
        skipped->add([&] {
            return overTLS ? (ZembUnicode::trimmingWhitespaceAndNewlines(field).empty()
                                  ? std::string("upstream.customDoTHost: the custom DNS-over-TLS server has no host")
                                  : "upstream.customDoTHost: \"" + field + "\" is no host name or IP address")
                           : "upstream.customDoHURL: \"" + field + "\" is no https:// address with a host";
        });
    }
    return upstream;
}

}  // namespace

bool isEntryKeptInTheFile(std::string_view skippedEntry) {
    return skippedEntry.starts_with("upstream.");
}

ZembDNSConfig decodeZembDNSConfig(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* skipped) {
    using namespace ZembJSONReader;
    const nlohmann::json* cacheMaxEntries = presentMember(json, "cacheMaxEntries");
    std::optional<std::string> selection;
    if (const nlohmann::json* selected = presentMember(json, "selectedWireGuardConfigID")) {
        try {
            selection = uuid(*selected);
        } catch (const std::exception& error) {
            if (skipped)
                skipped->add([&] { return std::string("selectedWireGuardConfigID: ") + entryProblem(error); });
        }
    }
    ZembDNSConfig decoded{
        // A file without a version predates versioning: the first schema.
        optional<std::int64_t>(json, "schemaVersion", 1),
        optional<bool>(json, "shieldEnabled", true),
        ZembDNSConfig::clampPort(
            optional<std::uint16_t>(json, "proxyPort", ZembDNSConfig::defaultNonRootPort)),
        optional<bool>(json, "cacheEnabled", true),
        cacheMaxEntries ? ZembDNSConfig::clampCacheEntries(value<std::int64_t>(*cacheMaxEntries)) : 4096,
        optional<NetworkProfileKind>(json, "activeProfileKind", NetworkProfileKind::home),
        optional<bool>(json, "autoSwitchWiFiProfiles", true),
        optional<NetworkProfileKind>(json, "defaultUnknownWiFiProfile", NetworkProfileKind::home),
        presentMember(json, "upstream") ? readableUpstream(json, skipped) : ZembDNSConfig::defaultUpstream(),
        optional<SinkholeMode>(json, "sinkholeMode", SinkholeMode::zeroIP),
        presentMember(json, "enabledCategories") ? readableCategories(json, skipped)
                                                 : ZembDNSConfig::defaultCategories(),
        readableEntries<std::string>(json, "customBlocklist", {}, skipped, blockLineProblem),
        readableEntries<std::string>(json, "customAllowlist", {}, skipped, allowLineProblem),
        readableEntries<DNSRewriteRule>(json, "localRewrites", {}, skipped, rewriteProblem),
        readableEntries<std::string>(json, "mobileConfigExcludedSSIDs", {}, skipped, excludedNetworkProblem),
        presentMember(json, "remoteSubscriptions")
            ? readableEntries<RemoteBlocklistSubscription>(json, "remoteSubscriptions", {}, skipped, listProblem)
            : RemoteBlocklistSubscription::suggestedPresets(),
        presentMember(json, "wifiRules")
            ? readableEntries<WiFiProfileRule>(json, "wifiRules", {}, skipped, wifiRuleProblem)
            : WiFiProfileRule::defaultRules(),
        readableEntries<WireGuardConfig>(json, "wireGuardConfigs", {}, skipped),
        std::move(selection),
        optional<bool>(json, "startInMenuBarOnly", false),
        optional<bool>(json, "hideDockIcon", false),
        optional<bool>(json, "notificationsEnabled", true),
    };
    return decoded;
}
