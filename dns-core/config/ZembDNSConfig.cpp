#include "dns-core/config/ZembDNSConfig.hpp"

#include <algorithm>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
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
    // Member by member, freed without allocating when an id refuses to encode or memory
    // runs out; handed over whole, so that `json` is never left half built (a constructor
    // that throws would never free it).
    nlohmann::json built = nlohmann::json::object();
    const ZembJSON::Releasing release(built);
    built["schemaVersion"] = config.schemaVersion;
    built["shieldEnabled"] = config.shieldEnabled;
    built["proxyPort"] = config.proxyPort;
    built["cacheEnabled"] = config.cacheEnabled;
    built["cacheMaxEntries"] = config.cacheMaxEntries;
    built["activeProfileKind"] = config.activeProfileKind;
    built["autoSwitchWiFiProfiles"] = config.autoSwitchWiFiProfiles;
    built["defaultUnknownWiFiProfile"] = config.defaultUnknownWiFiProfile;
    built["upstream"] = config.upstream;
    built["sinkholeMode"] = config.sinkholeMode;
    built["enabledCategories"] = config.enabledCategories;
    const auto list = [&](const char* key, const auto& entries) {
        nlohmann::json& into = built[key] = nlohmann::json::array();
        into.get_ref<nlohmann::json::array_t&>().reserve(entries.size());
        for (const auto& entry : entries)
            into.push_back(entry);
    };
    list("customBlocklist", config.customBlocklist);
    list("customAllowlist", config.customAllowlist);
    list("localRewrites", config.localRewrites);
    list("mobileConfigExcludedSSIDs", config.mobileConfigExcludedSSIDs);
    list("remoteSubscriptions", config.remoteSubscriptions);
    list("wifiRules", config.wifiRules);
    list("wireGuardConfigs", config.wireGuardConfigs);
    built["startInMenuBarOnly"] = config.startInMenuBarOnly;
    built["hideDockIcon"] = config.hideDockIcon;
    built["notificationsEnabled"] = config.notificationsEnabled;
    if (config.selectedWireGuardConfigID)
        built["selectedWireGuardConfigID"] = ZembJSON::writableUUID(*config.selectedWireGuardConfigID);
    json = std::move(built);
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

// A stored text as a message quotes it: whole when short, else its first characters and
// its length, so one long entry costs a line to tell, not its size.
std::string quotedEntry(std::string_view text) {
    constexpr std::size_t shownBytes = 40;
    if (text.size() <= shownBytes + 20)
        return "\"" + std::string(text) + "\"";
    const std::size_t characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return "\"" + std::string(ZembUTF8::prefix(text, shownBytes)) + "…\" (" +
           ZembNumberFormat::integer(static_cast<long long>(characters)) + " characters)";
}

// A record's own reason, which may quote a field whole ("its target \"…\""), cut as a line
// to tell: a field of any length costs a few hundred bytes.
std::string shortened(std::string problem) {
    constexpr std::size_t longest = 300;
    if (problem.size() <= longest)
        return problem;
    const std::size_t kept = ZembUTF8::prefix(problem, longest).size();
    const std::size_t left = problem.size() - kept;
    problem.resize(kept);
    return problem + "… (" + std::to_string(left) + " more bytes)";
}

// One list of a configuration, read entry by entry, from a tree or as the file is read:
// an entry that does not read or meets not its entry's rule is left out and told (in
// `skipped`, for the decoder to pass on in the order of the fields), the rest kept.
template <typename T>
struct EntryList {
    std::string_view key;
    EntryRule<T> rule = nullptr;
    std::vector<T> entries;
    ZembDNSConfig::SkippedEntries skipped;
    bool streamed = false;  // read as the file was read: its tree holds an empty array
    bool keep = true;       // false: entries are judged and told, not kept

    void clear() {
        entries.clear();
        skipped = {};
    }

    // A stored entry handed over (an rvalue) gives up its text instead of copying it.
    template <typename Stored>
    void add(std::size_t index, Stored&& stored) {
        const auto skip = [&](const auto& problem) {
            skipped.add([&] { return std::string(key) + "[" + std::to_string(index) + "]: " + shortened(problem()); });
        };
        // A line of the wrong type is told as the decoder would tell it, without the cost
        // of its exception: a file may hold a million of them.
        if constexpr (std::is_same_v<T, std::string>) {
            if (!stored.is_string()) {
                skip([&] { return std::string("type must be string, but is ") + stored.type_name(); });
                return;
            }
        }
        try {
            T entry = [&] {
                if constexpr (std::is_same_v<T, std::string> && !std::is_lvalue_reference_v<Stored>)
                    return std::move(stored.template get_ref<std::string&>());
                else
                    return stored.template get<T>();
            }();
            if (rule) {
                if (std::optional<std::string> problem = rule(entry)) {
                    skip([&] { return *problem; });
                    return;
                }
            }
            if (keep)
                entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            skip([&] { return entryProblem(error); });
        }
    }

    // The list the tree holds under the key (empty when it is missing) or that streamed;
    // what was left out is added to `into`. A value that is no list fails the whole read.
    std::vector<T> read(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* into) {
        if (!streamed) {
            const nlohmann::json* found = ZembJSONReader::presentMember(json, key);
            if (found && !found->is_array())
                return found->get<std::vector<T>>();  // throws: the list itself is of the wrong type
            if (found) {
                entries.reserve(found->size());
                for (std::size_t index = 0; index < found->size(); ++index)
                    add(index, (*found)[index]);
            }
        }
        if (into)
            into->append(skipped);
        return std::move(entries);
    }
};

// The enabled categories: one of a newer release, or a typo, costs itself only.
struct CategoryList {
    std::set<BlocklistCategory> categories;
    ZembDNSConfig::SkippedEntries skipped;
    bool streamed = false;

    void clear() {
        categories.clear();
        skipped = {};
    }

    void add(std::size_t index, const nlohmann::json& entry) {
        // Told as a category this release does not know, not as the decoder's complaint.
        if (entry.is_string() && !BlocklistCategory::fromRaw(entry.get_ref<const std::string&>())) {
            skipped.add([&] {
                return "enabledCategories[" + std::to_string(index) + "]: " +
                       quotedEntry(entry.get_ref<const std::string&>()) + " is no category this version knows";
            });
            return;
        }
        try {
            categories.insert(entry.get<BlocklistCategory>());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            skipped.add([&] { return "enabledCategories[" + std::to_string(index) + "]: " + entryProblem(error); });
        }
    }

    std::set<BlocklistCategory> read(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* into) {
        if (!streamed) {
            const nlohmann::json& found = ZembJSONReader::member(json, "enabledCategories");
            if (!found.is_array())
                found.get<std::vector<BlocklistCategory>>();  // throws: the list itself is of the wrong type
            for (std::size_t index = 0; index < found.size(); ++index)
                add(index, found[index]);
        }
        if (into)
            into->append(skipped);
        return std::move(categories);
    }
};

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
    return quotedEntry(line) + " is no rule this list can read";
}

std::optional<std::string> allowLineProblem(const std::string& line) {
    if (BlocklistRuleSyntax::isCustomListEntry(line, true))
        return std::nullopt;
    return quotedEntry(line) + " is no rule this list can read";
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
                                  : "upstream.customDoTHost: " + quotedEntry(field) + " is no host name or IP address")
                           : "upstream.customDoHURL: " + quotedEntry(field) + " is no https:// address with a host";
        });
    }
    return upstream;
}

}  // namespace

bool isEntryKeptInTheFile(std::string_view skippedEntry) {
    return skippedEntry.starts_with("upstream.");
}

namespace {

// The lists of a configuration, each read entry by entry.
struct ConfigLists {
    CategoryList enabledCategories;
    EntryList<std::string> customBlocklist{"customBlocklist", blockLineProblem};
    EntryList<std::string> customAllowlist{"customAllowlist", allowLineProblem};
    EntryList<DNSRewriteRule> localRewrites{"localRewrites", rewriteProblem};
    EntryList<std::string> mobileConfigExcludedSSIDs{"mobileConfigExcludedSSIDs", excludedNetworkProblem};
    EntryList<RemoteBlocklistSubscription> remoteSubscriptions{"remoteSubscriptions", listProblem};
    EntryList<WiFiProfileRule> wifiRules{"wifiRules", wifiRuleProblem};
    EntryList<WireGuardConfig> wireGuardConfigs{"wireGuardConfigs"};

    // Entries are judged and told but not kept: only whether a file reads is asked.
    void keepNone() {
        for (const std::string_view key : {"customBlocklist", "customAllowlist", "localRewrites",
                                           "mobileConfigExcludedSSIDs", "remoteSubscriptions", "wifiRules",
                                           "wireGuardConfigs"})
            withEntries(key, [](auto& list) { list.keep = false; }, customBlocklist, customAllowlist, localRewrites,
                        mobileConfigExcludedSSIDs, remoteSubscriptions, wifiRules, wireGuardConfigs);
    }

    // Calls `use` with the list read under `key`; false when no list is.
    template <typename Use>
    bool with(std::string_view key, Use&& use) {
        if (key == "enabledCategories") {
            use(enabledCategories);
            return true;
        }
        return withEntries(key, use, customBlocklist, customAllowlist, localRewrites, mobileConfigExcludedSSIDs,
                           remoteSubscriptions, wifiRules, wireGuardConfigs);
    }

private:
    template <typename Use, typename... Lists>
    static bool withEntries(std::string_view key, Use&& use, Lists&... lists) {
        return ((lists.key == key ? (use(lists), true) : false) || ...);
    }
};

// The top-level members decodeZembDNSConfig reads; others are passed over unread.
constexpr std::string_view readMembers[] = {
    "schemaVersion", "shieldEnabled", "proxyPort", "cacheEnabled", "cacheMaxEntries", "activeProfileKind",
    "autoSwitchWiFiProfiles", "defaultUnknownWiFiProfile", "upstream", "sinkholeMode", "enabledCategories",
    "customBlocklist", "customAllowlist", "localRewrites", "mobileConfigExcludedSSIDs", "remoteSubscriptions",
    "wifiRules", "wireGuardConfigs", "selectedWireGuardConfigID", "startInMenuBarOnly", "hideDockIcon",
    "notificationsEnabled"};

// Hands each entry of a file's lists to its list as the file is read.
class ConfigListReader final : public ZembJSON::EntryReader {
public:
    explicit ConfigListReader(ConfigLists& lists) : lists_(lists) {}
    bool reads(std::string_view key) const override {
        return std::find(std::begin(readMembers), std::end(readMembers), key) != std::end(readMembers);
    }
    bool streams(std::string_view key) const override { return lists_.with(key, [](auto&) {}); }
    void begin(std::string_view key) override {
        lists_.with(key, [](auto& list) {
            list.clear();
            list.streamed = true;
        });
    }
    void entry(std::string_view key, std::size_t index, nlohmann::json& value) override {
        lists_.with(key, [&](auto& list) { list.add(index, std::move(value)); });
    }

private:
    ConfigLists& lists_;
};

ZembDNSConfig decodeWith(const nlohmann::json& json, ConfigLists& lists, ZembDNSConfig::SkippedEntries* skipped) {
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
        presentMember(json, "enabledCategories") ? lists.enabledCategories.read(json, skipped)
                                                 : ZembDNSConfig::defaultCategories(),
        lists.customBlocklist.read(json, skipped),
        lists.customAllowlist.read(json, skipped),
        lists.localRewrites.read(json, skipped),
        lists.mobileConfigExcludedSSIDs.read(json, skipped),
        presentMember(json, "remoteSubscriptions") ? lists.remoteSubscriptions.read(json, skipped)
                                                   : RemoteBlocklistSubscription::suggestedPresets(),
        presentMember(json, "wifiRules") ? lists.wifiRules.read(json, skipped) : WiFiProfileRule::defaultRules(),
        lists.wireGuardConfigs.read(json, skipped),
        std::move(selection),
        optional<bool>(json, "startInMenuBarOnly", false),
        optional<bool>(json, "hideDockIcon", false),
        optional<bool>(json, "notificationsEnabled", true),
    };
    return decoded;
}

}  // namespace

ZembDNSConfig decodeZembDNSConfig(const nlohmann::json& json, ZembDNSConfig::SkippedEntries* skipped) {
    ConfigLists lists;
    return decodeWith(json, lists, skipped);
}

namespace {

std::optional<ZembDNSConfig> decodeText(std::string_view text, ConfigLists& lists,
                                        ZembDNSConfig::SkippedEntries* skipped) {
    ConfigListReader reader(lists);
    std::optional<nlohmann::json> json = ZembJSON::parseEntries(text, reader);
    if (!json)
        return std::nullopt;
    // Freed without allocating whatever ends the read: memory may have run out.
    const ZembJSON::Releasing release(*json);
    return decodeWith(*json, lists, skipped);
}

}  // namespace

std::optional<ZembDNSConfig> decodeZembDNSConfigText(std::string_view text,
                                                     ZembDNSConfig::SkippedEntries* skipped) {
    ConfigLists lists;
    return decodeText(text, lists, skipped);
}

bool readsAsZembDNSConfig(std::string_view text) {
    ConfigLists lists;
    lists.keepNone();
    try {
        return decodeText(text, lists, nullptr).has_value();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}
