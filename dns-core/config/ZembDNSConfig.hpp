#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/WiFiProfileRule.hpp"
#include "dns-core/config/WireGuardConfig.hpp"
#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"
#include "dns-core/rules/RemoteBlocklistSubscription.hpp"
#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

// The one persisted record of DNS settings that the application, the command-line
// tool and the engine share. A plain value: callers change a copy and hand it back to
// the store. `ZembDNSConfig{}` is the default configuration; its suggested lists and
// Wi-Fi rules get new ids every time one is built, so two defaults are never equal.
struct ZembDNSConfig {
    static constexpr std::int64_t currentSchemaVersion = 2;
    static constexpr std::uint16_t defaultNonRootPort = 5354;
    static constexpr std::int64_t minCacheEntries = 128;
    static constexpr std::int64_t maxCacheEntries = 20000;

    std::int64_t schemaVersion = currentSchemaVersion;
    bool shieldEnabled = true;
    std::uint16_t proxyPort = defaultNonRootPort;  // 53 or at least 1024 after clampPort
    bool cacheEnabled = true;
    std::int64_t cacheMaxEntries = 4096;
    NetworkProfileKind activeProfileKind = NetworkProfileKind::home;
    bool autoSwitchWiFiProfiles = true;
    NetworkProfileKind defaultUnknownWiFiProfile = NetworkProfileKind::home;
    DNSUpstreamConfiguration upstream = defaultUpstream();
    SinkholeMode sinkholeMode = SinkholeMode::zeroIP;
    std::set<BlocklistCategory> enabledCategories = defaultCategories();
    std::vector<std::string> customBlocklist;
    std::vector<std::string> customAllowlist;
    std::vector<DNSRewriteRule> localRewrites;
    std::vector<std::string> mobileConfigExcludedSSIDs;
    std::vector<RemoteBlocklistSubscription> remoteSubscriptions =
        RemoteBlocklistSubscription::suggestedPresets();
    std::vector<WiFiProfileRule> wifiRules = WiFiProfileRule::defaultRules();
    std::vector<WireGuardConfig> wireGuardConfigs;
    std::optional<std::string> selectedWireGuardConfigID;  // UUID text, upper case
    bool startInMenuBarOnly = false;
    bool hideDockIcon = false;
    bool notificationsEnabled = true;

    // The member-wise initializer: every value as given, except the port, which passes
    // the port rule, and the cache size, which is clamped into 128...20000. Assigning a
    // field directly applies neither.
    static ZembDNSConfig make(
        std::int64_t schemaVersion, bool shieldEnabled, std::uint16_t proxyPort, bool cacheEnabled,
        std::int64_t cacheMaxEntries, NetworkProfileKind activeProfileKind, bool autoSwitchWiFiProfiles,
        NetworkProfileKind defaultUnknownWiFiProfile, DNSUpstreamConfiguration upstream,
        SinkholeMode sinkholeMode, std::set<BlocklistCategory> enabledCategories,
        std::vector<std::string> customBlocklist, std::vector<std::string> customAllowlist,
        std::vector<DNSRewriteRule> localRewrites, std::vector<std::string> mobileConfigExcludedSSIDs,
        std::vector<RemoteBlocklistSubscription> remoteSubscriptions, std::vector<WiFiProfileRule> wifiRules,
        std::vector<WireGuardConfig> wireGuardConfigs, std::optional<std::string> selectedWireGuardConfigID,
        bool startInMenuBarOnly, bool hideDockIcon, bool notificationsEnabled);

    // The upstream of a new configuration: Cloudflare over DoH POST with the standard
    // custom fields.
    static DNSUpstreamConfiguration defaultUpstream();
    // Ads, trackers, malware and crypto miners; telemetry and social start off.
    static std::set<BlocklistCategory> defaultCategories();

    // Port rule: 53 stays, any other port below 1024 becomes 5354, the rest stays.
    static std::uint16_t clampPort(std::uint16_t port);
    static std::int64_t clampCacheEntries(std::int64_t entries);

    // Why a network name for the encrypted-DNS profile's exclusions is none (blank);
    // nothing for one that is.
    static std::optional<std::string> excludedNetworkProblem(std::string_view name);

    // Whether a profile is the placeholder tunnel that files of the first schema carry:
    // named exactly "ZembShield Tunnel" with one peer "Primary Exit" that has no public
    // key and the placeholder endpoint.
    static bool isLegacyPlaceholderWireGuard(const WireGuardConfig& config);

    // Switches to a network profile: its upstream preset and protocol, categories and
    // sinkhole mode; the custom upstream fields and everything else stay.
    void applyProfile(NetworkProfileKind kind);

    bool operator==(const ZembDNSConfig&) const = default;

    // The entries a read left out: all counted, the first few named ("remoteSubscriptions[0]:
    // …"), so a file of a million bad entries costs a few lines to tell, not a million.
    struct SkippedEntries {
        static constexpr std::size_t namedAtMost = 5;
        std::vector<std::string> named;
        std::size_t count = 0;

        // `describe` gives the entry's line, asked only while fewer than namedAtMost are named.
        template <typename Describe>
        void add(Describe&& describe) {
            if (named.size() < namedAtMost)
                named.push_back(describe());
            ++count;
        }
        // Another read's, after these: counted, named while fewer than namedAtMost are.
        void append(const SkippedEntries& other) {
            for (const std::string& entry : other.named)
                if (named.size() < namedAtMost)
                    named.push_back(entry);
            count += other.count;
        }
        bool empty() const { return count == 0; }
        // Every one named (none past namedAtMost).
        bool allNamed() const { return count == named.size(); }
        bool operator==(const SkippedEntries&) const = default;
    };
};

// All 22 keys, but the selection only when present. Every id is written as a canonical
// UUID; one that is not fails the encoding (ZembJSON::writableUUID).
void to_json(nlohmann::json& json, const ZembDNSConfig& config);
// Tolerant at the top level (a missing or null key takes its default, the schema
// version 1); strict below it. A present value of the wrong type or an unknown raw value
// fails the whole read; one entry of a list (a rewrite, a remote list, a Wi-Fi rule, a
// WireGuard profile, a line of the custom lists, an excluded network, an enabled category
// it does not know) that its own reader or its entry's rule rejects is left out and the
// rest kept, and so is a selection that is no UUID. The custom upstream address that the
// chosen protocol uses (DoH URL, DoT host) is judged as at entry: one that would be
// refused there is named too, but stays as stored for the user to correct; the resolver
// refuses it by the same rule, so queries fail and never go to another resolver.
void from_json(const nlohmann::json& json, ZembDNSConfig& config);
// The same, counting each entry left out in `skippedEntries` and naming the first few.
ZembDNSConfig decodeZembDNSConfig(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* skippedEntries);
// The same from a file's text, read as it is parsed: the lists' entries are decoded one
// by one and no tree of them is held, and members this reader does not know are never
// built. Nothing when the text is not JSON or ZembJSON::parse would refuse it; the
// decoder's exceptions as above, and std::bad_alloc when memory runs out.
std::optional<ZembDNSConfig> decodeZembDNSConfigText(std::string_view text,
                                                     ZembDNSConfig::SkippedEntries* skippedEntries);
// Whether the text reads as decodeZembDNSConfigText reads it, told without keeping the
// lists' entries; throws std::bad_alloc when memory runs out.
bool readsAsZembDNSConfig(std::string_view text);
// Whether an entry so named stays in the decoded value as stored (a custom upstream
// address), so that writing the value back loses nothing of it.
bool isEntryKeptInTheFile(std::string_view skippedEntry);

// json.get<ZembDNSConfig>() builds the value straight from the file: a default value
// first would make fresh ids (and start the random generator) only to throw them away.
template <>
struct nlohmann::adl_serializer<ZembDNSConfig, void> {
    static ZembDNSConfig from_json(const nlohmann::json& json);
    static void to_json(nlohmann::json& json, const ZembDNSConfig& config) { ::to_json(json, config); }
};
