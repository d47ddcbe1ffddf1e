/*
 * Checks how the DNS settings record gets its defaults, is read from JSON, is written back and
 * takes over a network profile. The reader is tested at two levels of strictness: a wrong value in
 * a plain field throws, while a bad entry in a list is left out and named in a record of skipped
 * entries. Default lists get new ids each time, so comparisons of defaults blank those ids first
 * or replace the lists with empty ones. The last test holds the decoder that works from text to
 * the results of the one that works from a parsed tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "dns-core/config/DNSProfilePreset.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

namespace {

using nlohmann::json;
using C = BlocklistCategory;
using K = NetworkProfileKind;

// Uses the library's conversion, which hands back no list of skipped entries; a test that needs
// those calls decodeZembDNSConfig itself. Values the reader refuses outright surface as
// json::exception.
ZembDNSConfig read(const json& stored) {
    return stored.get<ZembDNSConfig>();
}

// The record with the fresh ids of its default lists blanked, so two defaults compare.
ZembDNSConfig withoutFreshIDs(ZembDNSConfig config) {
    // The parameter is a copy, so blanking the ids leaves the caller's record as it was.
    for (auto& subscription : config.remoteSubscriptions)
        subscription.id.clear();
    for (auto& rule : config.wifiRules)
        rule.id.clear();
    return config;
}

// The members are positional, in the order in which storedUpstream below names them.
const DNSUpstreamConfiguration standardUpstream{
    DNSUpstreamPreset::cloudflare,          DNSProtocolMode::dohPOST, "",
    "https://cloudflare-dns.com/dns-query", "one.one.one.one",        853};

// A complete stored upstream whose values differ from the standard one, so a field that fell back
// to its default would show. Tests erase or change one key of a copy to make it unreadable.
json storedUpstream() {
    return {{"preset", "custom"},
            {"protocolMode", "dot_tls"},
            {"nextDNSProfileID", "abc123"},
            {"customDoHURL", "https://doh.example.net/dns-query"},
            {"customDoTHost", "dot.example.net"},
            {"customDoTPort", 8853}};
}

TEST(ZembDNSConfig, EmptyObjectReadsEveryDefaultWithSchemaOne) {
    const ZembDNSConfig config = read(json::object());
    // A missing version reads as 1, not as the current version that a record built in code
    // carries.
    EXPECT_EQ(config.schemaVersion, 1);
    EXPECT_TRUE(config.shieldEnabled);
    EXPECT_EQ(config.proxyPort, 5354);
    EXPECT_TRUE(config.cacheEnabled);
    EXPECT_EQ(config.cacheMaxEntries, 4096);
    EXPECT_EQ(config.activeProfileKind, K::home);
    EXPECT_TRUE(config.autoSwitchWiFiProfiles);
    EXPECT_EQ(config.defaultUnknownWiFiProfile, K::home);
    EXPECT_EQ(config.upstream, standardUpstream);
    EXPECT_EQ(config.sinkholeMode, SinkholeMode::zeroIP);
    EXPECT_EQ(config.enabledCategories,
              (std::set<BlocklistCategory>{C::ads, C::trackers, C::malware, C::cryptoMiners}));
    EXPECT_TRUE(config.customBlocklist.empty());
    EXPECT_TRUE(config.customAllowlist.empty());
    EXPECT_TRUE(config.localRewrites.empty());
    EXPECT_TRUE(config.mobileConfigExcludedSSIDs.empty());
    // The sizes are asserted before wifiRules is indexed. Three subscriptions and five rules also
    // account for the eight ids per record counted in a later test.
    ASSERT_EQ(config.remoteSubscriptions.size(), 3u);
    ASSERT_EQ(config.wifiRules.size(), 5u);
    EXPECT_EQ(config.wifiRules[0].ssidPattern, "*Starbucks*");
    EXPECT_EQ(config.wifiRules[0].profileKind, K::publicCafe);
    EXPECT_TRUE(config.wireGuardConfigs.empty());
    EXPECT_EQ(config.selectedWireGuardConfigID, std::nullopt);
    EXPECT_FALSE(config.startInMenuBarOnly);
    EXPECT_FALSE(config.hideDockIcon);
    EXPECT_TRUE(config.notificationsEnabled);

    ZembDNSConfig expected;
    EXPECT_EQ(expected.schemaVersion, ZembDNSConfig::currentSchemaVersion);
    // The version is the one field, apart from the ids, in which a default record differs from
    // what an empty object reads as.
    expected.schemaVersion = 1;
    EXPECT_EQ(withoutFreshIDs(config), withoutFreshIDs(expected));

    // Null reads like a missing key, everywhere at the top level.
    json nulls = json::object();
    // Converting a default record to JSON supplies the key names, so a key added to the writer is
    // covered here without a change to the test.
    const json defaults = ZembDNSConfig{};
    for (const auto& [key, value] : defaults.items())
        nulls[key] = nullptr;
    // Added by hand because the writer leaves this key out when nothing is selected.
    nulls["selectedWireGuardConfigID"] = nullptr;
    EXPECT_EQ(withoutFreshIDs(read(nulls)), withoutFreshIDs(expected));
}

TEST(ZembDNSConfig, PortRuleInTheReaderTheInitializerAndClampPort) {
    struct Case {
        json stored;
        std::uint16_t expected;
    };
    // 53 and anything from 1024 up stand; other ports become the default 5354, not the nearest
    // allowed one, so 1023 gives 5354 and not 1024. 8053.0 is accepted because it has no fraction.
    const Case cases[] = {{80, 5354}, {53, 53},       {1023, 5354}, {1024, 1024},   {0, 5354},  {52, 5354},
                          {54, 5354}, {65535, 65535}, {5354, 5354}, {8053.0, 8053}, {443, 5354}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(read({{"proxyPort", c.stored}}).proxyPort, c.expected);
        // The same input goes through the reader and through clampPort, so the two cannot drift
        // apart unnoticed.
        const auto port = c.stored.get<std::uint16_t>();
        EXPECT_EQ(ZembDNSConfig::clampPort(port), c.expected);
        ZembDNSConfig assigned;
        assigned.proxyPort = port;  // direct assignment applies no rule
        EXPECT_EQ(assigned.proxyPort, port);
    }
    EXPECT_EQ(read(json::object()).proxyPort, 5354);
    // Values that are no 16-bit whole number throw instead of falling back to 5354. The library's
    // own conversion to uint16_t would not refuse them all: it would turn 70000 into 4464 (70000 -
    // 65536) and true into 1.
    for (const json& bad : {json(70000), json(-1), json("53"), json(53.5), json(true)})
        EXPECT_THROW(read({{"proxyPort", bad}}), json::exception) << bad.dump();
}

TEST(ZembDNSConfig, CacheSizeIsClampedWhenPresent) {
    struct Case {
        json stored;
        std::int64_t expected;
    };
    // Unlike the port, a size out of range moves to the nearest end of 128 to 20000: 127 gives 128
    // and 20001 gives 20000. A stored 0 is a present value and so gives 128, while a missing key
    // gives 4096.
    const Case cases[] = {{0, 128},       {50000, 20000}, {128, 128},   {20000, 20000},       {127, 128},
                          {20001, 20000}, {-5, 128},      {4096, 4096}, {9000000000LL, 20000}};
    for (const Case& c : cases)
        EXPECT_EQ(read({{"cacheMaxEntries", c.stored}}).cacheMaxEntries, c.expected) << c.stored.dump();
    EXPECT_EQ(read(json::object()).cacheMaxEntries, 4096);
    // Clamping is for whole numbers; a fraction or a number written as text is refused.
    EXPECT_THROW(read({{"cacheMaxEntries", 12.5}}), json::exception);
    EXPECT_THROW(read({{"cacheMaxEntries", "4096"}}), json::exception);
}

TEST(ZembDNSConfig, InitializerAppliesPortRuleAndCacheRangeOnly) {
    const ZembDNSConfig base;
    // The arguments are positional and several neighbours share a type, so the two profile kinds
    // are chosen to differ: swapping them would compile but fail below. Port 443 and size 10 are
    // the two values that make changes; the unusual version 7 passes through.
    const ZembDNSConfig made = ZembDNSConfig::make(
        7, false, 443, false, 10, K::office, false, K::maxPrivacy, base.upstream, SinkholeMode::nxdomain,
        {C::social}, {"block.example"}, {"allow.example"}, {}, {"Home"}, base.remoteSubscriptions,
        base.wifiRules, {}, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true, true, false);
    EXPECT_EQ(made.proxyPort, 5354);
    EXPECT_EQ(made.cacheMaxEntries, 128);
    EXPECT_EQ(made.schemaVersion, 7);
    EXPECT_EQ(made.activeProfileKind, K::office);
    EXPECT_EQ(made.defaultUnknownWiFiProfile, K::maxPrivacy);
    EXPECT_EQ(made.enabledCategories, std::set<BlocklistCategory>{C::social});
    EXPECT_EQ(made.mobileConfigExcludedSSIDs, std::vector<std::string>{"Home"});
    EXPECT_EQ(made.selectedWireGuardConfigID, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_TRUE(made.hideDockIcon);
    EXPECT_FALSE(made.notificationsEnabled);
    // The other side of both rules: 53 is kept although it lies below 1024, and 50000 comes down
    // to 20000.
    const ZembDNSConfig large = ZembDNSConfig::make(2, true, 53, true, 50000, K::home, true, K::home,
                                                    base.upstream, SinkholeMode::zeroIP, {}, {}, {}, {}, {},
                                                    {}, {}, {}, std::nullopt, false, false, true);
    EXPECT_EQ(large.proxyPort, 53);
    EXPECT_EQ(large.cacheMaxEntries, 20000);
}

TEST(ZembDNSConfig, TolerantTopLevelStrictNestedRecords) {
    // An empty list is a stored choice and replaces the default categories; null or a missing key
    // would bring the defaults back.
    const ZembDNSConfig categoriesEmpty = read({{"enabledCategories", json::array()}});
    EXPECT_TRUE(categoriesEmpty.enabledCategories.empty());
    EXPECT_EQ(read({{"enabledCategories", {"ads", "ads"}}}).enabledCategories,
              std::set<BlocklistCategory>{C::ads});
    // The id is stored in lower case but held in upper case, so ids compare equal whichever way
    // they were written.
    EXPECT_EQ(read({{"selectedWireGuardConfigID", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}})
                  .selectedWireGuardConfigID,
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(read({{"upstream", storedUpstream()}}).upstream,
              (DNSUpstreamConfiguration{DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "abc123",
                                        "https://doh.example.net/dns-query", "dot.example.net", 8853}));
    EXPECT_TRUE(read({{"remoteSubscriptions", json::array()}}).remoteSubscriptions.empty());
    EXPECT_TRUE(read({{"wifiRules", json::array()}}).wifiRules.empty());
    // A higher version and an unknown key do not stop the read; the version is kept as stored.
    EXPECT_EQ(read({{"schemaVersion", 9}, {"someFutureKey", {1, 2}}}).schemaVersion, 9);

    struct Failure {
        const char* what;
        json stored;
    };
    // Both variants start from a complete upstream and differ from it in one key, so a failure can
    // have no other cause.
    json upstreamWithoutPort = storedUpstream();
    upstreamWithoutPort.erase("customDoTPort");
    json upstreamBadMode = storedUpstream();
    upstreamBadMode["protocolMode"] = "doh";
    const json peerWithoutEndpoint = {{"id", "0F5E2B8C-7A11-4C3D-9E4F-112233445566"},
                                      {"name", "Exit"},
                                      {"publicKey", ""},
                                      {"allowedIPs", json::array()}};
    // The peer list inside a tunnel is not read leniently: one peer that fails costs the whole
    // tunnel, which then counts as one skipped entry under wireGuardConfigs.
    const json tunnel = {
        {"id", "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"},
        {"name", "T"},
        {"interface", {{"privateKey", ""}, {"addresses", json::array()}, {"dnsServers", json::array()}}},
        {"peers", {peerWithoutEndpoint}}};
    // Each of these makes the whole read throw. Stored words are matched exactly: "Home" is not
    // "home", and "zeroIP" is the C++ name while the stored word is "zero_ip". A flag has to be a
    // JSON boolean, so 0 does not pass for false.
    const Failure failures[] = {
        {"profile in another letter case", {{"activeProfileKind", "Home"}}},
        {"unknown fallback profile", {{"defaultUnknownWiFiProfile", "cafe"}}},
        {"upstream without customDoTPort", {{"upstream", upstreamWithoutPort}}},
        {"upstream with an unknown protocol", {{"upstream", upstreamBadMode}}},
        {"upstream as text", {{"upstream", "cloudflare"}}},
        {"unknown sinkhole mode", {{"sinkholeMode", "zeroIP"}}},
        {"categories as text", {{"enabledCategories", "ads"}}},
        {"flag as text", {{"shieldEnabled", "true"}}},
        {"flag as number", {{"hideDockIcon", 0}}},
        {"version as text", {{"schemaVersion", "2"}}},
        {"not an object", json::array()},
    };
    for (const Failure& failure : failures)
        EXPECT_THROW(read(failure.stored), json::exception) << failure.what;

    // One entry of a list that its reader rejects costs that entry only; it is named.
    const json goodRewrite = {{"id", "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"},
                              {"domainPattern", "b.lan"},
                              {"targetIP", "10.0.0.2"},
                              {"isEnabled", true},
                              {"note", ""}};
    // Each case holds exactly one unreadable part. The selection is no list, yet it gets the same
    // treatment: a text that is no UUID is dropped and named.
    const Failure skipped[] = {
        {"selection that is no UUID", {{"selectedWireGuardConfigID", "tunnel-1"}}},
        {"number in a block list", {{"customBlocklist", {"ads.example", 1}}}},
        {"subscription whose id is a path",
         {{"remoteSubscriptions",
           {{{"id", "../../outside/evil"},
             {"name", "n"},
             {"urlString", "https://x.example/"},
             {"isEnabled", true},
             {"ruleCount", 1}}}}}},
        {"rule with a capitalised profile",
         {{"wifiRules",
           {{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
             {"ssidPattern", "*"},
             {"profileKind", "Office"},
             {"isEnabled", true}}}}}},
        {"subscription without ruleCount",
         {{"remoteSubscriptions",
           {{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
             {"name", "n"},
             {"urlString", "https://x.example/"},
             {"isEnabled", true}}}}}},
        {"rewrite without note",
         {{"localRewrites",
           {{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
             {"domainPattern", "a.lan"},
             {"targetIP", "10.0.0.1"},
             {"isEnabled", true}}}}}},
        {"tunnel peer without endpoint", {{"wireGuardConfigs", {tunnel}}}},
        {"unknown category", {{"enabledCategories", {"ads", "Ads"}}}},
    };
    for (const Failure& failure : skipped) {
        SCOPED_TRACE(failure.what);
        json stored = failure.stored;
        // Adds a readable rewrite to each case, after any that it already has. In the case with
        // the bad rewrite the good one thus follows it, which shows that reading goes on past a
        // failure.
        stored["localRewrites"] = stored.contains("localRewrites") ? stored["localRewrites"] : json::array();
        stored["localRewrites"].push_back(goodRewrite);
        ZembDNSConfig::SkippedEntries skippedEntries;
        const ZembDNSConfig config = decodeZembDNSConfig(stored, &skippedEntries);
        ASSERT_EQ(skippedEntries.count, 1u);
        const std::vector<std::string>& left = skippedEntries.named;
        ASSERT_EQ(left.size(), 1u);
        // A name starts with the key, followed by "[" and an index or by ":", so
        // "customBlocklist[1]: ..." is cut to "customBlocklist". The key comes from failure.stored
        // because stored now holds localRewrites as well, and its first key could be that one.
        EXPECT_EQ(left[0].substr(0, left[0].find_first_of("[:")), failure.stored.begin().key()) << left[0];
        // A list whose one entry was skipped stays empty; the default subscriptions do not come
        // back in its place.
        EXPECT_TRUE(config.remoteSubscriptions.empty() || !stored.contains("remoteSubscriptions"));
        // Of "ads.example" and 1 the text remains. In the other cases the key is missing and the
        // default list is empty.
        EXPECT_EQ(config.customBlocklist.size(), stored.contains("customBlocklist") ? 1u : 0u);
        ASSERT_FALSE(config.localRewrites.empty()) << "the good entry beside it stays";
        EXPECT_EQ(config.localRewrites.back().domainPattern, "b.lan");
        // The plain conversion has to tolerate the same entries even though it has nowhere to
        // report them.
        EXPECT_NO_THROW(read(failure.stored));
    }
}

TEST(ZembDNSConfig, WritesEveryKeyButAnAbsentSelection) {
    ZembDNSConfig config;
    // Emptied to show that an empty list is written as [] and not left out, since a missing key
    // would read back as the default subscriptions.
    config.remoteSubscriptions.clear();
    json written = config;
    // Counts the keys without the selection; setting it below brings the number to 22. A new field
    // in the writer changes both counts.
    EXPECT_EQ(written.size(), 21u);
    EXPECT_FALSE(written.contains("selectedWireGuardConfigID"));
    EXPECT_FALSE(ZembJSON::pretty(written).find("null") != std::string::npos);
    EXPECT_EQ(written.at("remoteSubscriptions"), json::array());
    EXPECT_EQ(written.at("customBlocklist"), json::array());
    EXPECT_EQ(written.at("activeProfileKind"), "home");
    EXPECT_EQ(written.at("sinkholeMode"), "zero_ip");
    EXPECT_EQ(written.at("schemaVersion"), 2);
    // Compared as sets, so the order of categories in the written array does not matter.
    EXPECT_EQ(std::set<json>(written.at("enabledCategories").begin(), written.at("enabledCategories").end()),
              (std::set<json>{"ads", "trackers", "malware", "cryptoMiners"}));

    config.selectedWireGuardConfigID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    written = config;
    EXPECT_EQ(written.size(), 22u);
    EXPECT_EQ(written.at("selectedWireGuardConfigID"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(ZembDNSConfig, ApplyProfileTakesThePresetAndKeepsTheRest) {
    ZembDNSConfig config;
    // Starts from a preset with a NextDNS id and custom addresses, so that the test can tell which
    // parts of the upstream a profile replaces and which it keeps.
    config.upstream =
        DNSUpstreamConfiguration{DNSUpstreamPreset::nextDNS,          DNSProtocolMode::dohGET, "abc123",
                                 "https://doh.example.net/dns-query", "dot.example.net",       8853};
    config.shieldEnabled = false;
    config.proxyPort = 1024;
    config.customBlocklist = {"ads.example"};
    config.mobileConfigExcludedSSIDs = {"Home"};
    config.wireGuardConfigs = {WireGuardConfig::make("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "T", {})};
    config.selectedWireGuardConfigID = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";
    const ZembDNSConfig before = config;

    config.applyProfile(K::maxPrivacy);
    EXPECT_EQ(config.activeProfileKind, K::maxPrivacy);
    // The preset and protocol come from the profile; the NextDNS id, the custom DoH address and
    // the DoT host and port are still those set above.
    EXPECT_EQ(config.upstream,
              (DNSUpstreamConfiguration{DNSUpstreamPreset::mullvadAdBlock, DNSProtocolMode::dotTLS, "abc123",
                                        "https://doh.example.net/dns-query", "dot.example.net", 8853}));
    EXPECT_EQ(config.enabledCategories.size(), 6u);
    EXPECT_EQ(config.sinkholeMode, SinkholeMode::nxdomain);
    // Putting the four affected fields back into a copy must restore the earlier record. This
    // catches a change to any other field that equality covers, without listing them.
    ZembDNSConfig rest = config;
    rest.activeProfileKind = before.activeProfileKind;
    rest.upstream = before.upstream;
    rest.enabledCategories = before.enabledCategories;
    rest.sinkholeMode = before.sinkholeMode;
    EXPECT_EQ(rest, before);

    // The set is replaced, not merged, and every profile takes its own preset.
    for (NetworkProfileKind kind : NetworkProfileKind::allCases) {
        SCOPED_TRACE(kind.rawValue());
        // The profiles are applied one after another to the same record, so a category left over
        // from the previous profile would make the set comparison fail.
        config.applyProfile(kind);
        const DNSProfilePreset preset = DNSProfilePreset::preset(kind);
        EXPECT_EQ(config.activeProfileKind, kind);
        EXPECT_EQ(config.upstream.preset, preset.upstream.preset);
        EXPECT_EQ(config.upstream.protocolMode, preset.upstream.protocolMode);
        EXPECT_EQ(config.upstream.customDoTHost, "dot.example.net");
        EXPECT_EQ(config.enabledCategories, preset.enabledCategories);
        EXPECT_EQ(config.sinkholeMode, preset.sinkholeMode);
    }
}

TEST(ZembDNSConfig, TwoDefaultsDifferOnlyInTheirFreshIDs) {
    const ZembDNSConfig first;
    const ZembDNSConfig second;
    EXPECT_NE(first, second);
    EXPECT_EQ(withoutFreshIDs(first), withoutFreshIDs(second));
    std::set<std::string> ids;
    for (const ZembDNSConfig* config : {&first, &second}) {
        for (const auto& subscription : config->remoteSubscriptions)
            ids.insert(subscription.id);
        for (const auto& rule : config->wifiRules)
            ids.insert(rule.id);
    }
    // Two records with 3 subscriptions and 5 rules each give 2 x 8 = 16 ids. A repeated id would
    // collapse in the set and lower the count.
    EXPECT_EQ(ids.size(), 16u);
}

TEST(ZembDNSConfig, EveryFieldSurvivesARoundTripWithSortedKeys) {
    // The two peers cover both states of the optional parts: one has a preshared key, the other
    // has no keepalive and an empty endpoint.
    WireGuardPeer peer = WireGuardPeer::defaultPeer();
    peer.presharedKey = "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=";
    WireGuardPeer bare = WireGuardPeer::defaultPeer();
    bare.persistentKeepalive = std::nullopt;
    bare.endpoint = "";
    // The last interface value is an MTU of 0. The validator would warn about it, but storing and
    // reading must return it unchanged and not treat it as absent.
    const WireGuardConfig tunnel = WireGuardConfig::make("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "Tunnel",
                                                         {"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=",
                                                          {"10.0.0.2/32", "fd00::2/128"},
                                                          {"10.0.0.1"},
                                                          51820,
                                                          0},
                                                         {peer, bare});
    RemoteBlocklistSubscription subscription = RemoteBlocklistSubscription::suggestedPresets()[0];
    subscription.isEnabled = true;
    subscription.ruleCount = 123456;
    // The time has no fraction of a second, so the comparison does not depend on how finely it is
    // stored.
    subscription.lastUpdated =
        std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{5};
    subscription.lastError = "HTTP 404";

    // Port 53 and size 20000 already satisfy the rules in make, so they come back as given. The
    // flags and most other values differ from the defaults; a field lost in writing or reading
    // would return as its default and break the equality. Texts such as "A&B" and
    // "||tracker.example^" check that punctuation survives.
    ZembDNSConfig config = ZembDNSConfig::make(
        3, false, 53, false, 20000, K::publicCafe, false, K::office,
        DNSUpstreamConfiguration{DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "abc123",
                                 "https://doh.example.net/dns-query", "dot.example.net", 8853},
        SinkholeMode::nxdomain, {C::telemetry, C::social}, {"ads.example", "||tracker.example^"},
        {"@@||ok.example^"}, {DNSRewriteRule::make("nas.lan", "192.168.1.10", "NAS", false)}, {"Home", "A&B"},
        {subscription}, {WiFiProfileRule::make(std::nullopt, "Cafe*", K::maxPrivacy, false)}, {tunnel},
        "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", true, true, false);

    const std::string text = ZembJSON::pretty(config);
    const auto parsed = ZembJSON::parse(text);
    ASSERT_TRUE(parsed);
    // Works without blanking ids, because they are stored and must come back the same.
    EXPECT_EQ(read(*parsed), config);

    // The top-level keys, in the order they appear in the file.
    std::vector<std::string> keys;
    // Matches a line break, exactly two blanks and then a quote. Keys of nested records are
    // indented further, so they have another blank where the quote is expected and are not
    // collected.
    const std::regex topLevelKey("\n  \"([A-Za-z]+)\":");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), topLevelKey); it != std::sregex_iterator();
         ++it)
        keys.push_back((*it)[1]);
    EXPECT_EQ(keys.size(), 22u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(text.find("null"), std::string::npos);
}

// A long entry that does not read is named by its first characters and its length: a line
// to tell, whatever its size.
TEST(ZembDNSConfig, ALongEntryIsNamedByItsStartAndLength) {
    // The start that is quoted is 40 bytes long, which is 40 of these one-byte letters.
    const std::string a40(40, 'a');
    std::string e20;
    for (int i = 0; i < 20; ++i)
        e20 += "\u00e9";
    // Each of these characters takes two bytes in UTF-8, so 40 bytes hold 20 of them, as in e20.
    // The length in the message counts characters: 50000, not 100000.
    std::string eLong;
    for (int i = 0; i < 50'000; ++i)
        eLong += "\u00e9";
    // Complete but for its address, which has the wrong scheme. Such an address is reported as
    // skipped, whereas an unknown protocolMode makes the read throw.
    json customDoH = {{"preset", "custom"},          {"protocolMode", "doh_post"}, {"nextDNSProfileID", ""},
                      {"customDoHURL", "http://" + std::string(100'000, 'a')}, {"customDoTHost", "dot.example"},
                      {"customDoTPort", 853}};
    struct Case {
        const char* what;
        json stored;
        std::string named;
    };
    const Case cases[] = {
        {"a block line", {{"customBlocklist", {std::string(100'000, 'a')}}},
         "customBlocklist[0]: \"" + a40 + "\u2026\" (100000 characters) is no rule this list can read"},
        {"an allow line of two-byte characters", {{"customAllowlist", {eLong}}},
         "customAllowlist[0]: \"" + e20 + "\u2026\" (50000 characters) is no rule this list can read"},
        {"a category", {{"enabledCategories", {std::string(100'000, 'a')}}},
         "enabledCategories[0]: \"" + a40 + "\u2026\" (100000 characters) is no category this version knows"},
        {"a custom DoH address", {{"upstream", customDoH}},
         "upstream.customDoHURL: \"http://" + a40.substr(7) + "\u2026\" (100007 characters) is no https:// address "
         "with a host"},
        {"a short line, whole", {{"customBlocklist", {"not a rule"}}},
         "customBlocklist[0]: \"not a rule\" is no rule this list can read"},
    };
    // A record's own reason quoting a long field is cut too.
    const json longRewrite = {{"id", "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"},
                              {"domainPattern", "a.lan"},
                              {"targetIP", std::string(100'000, '9')},
                              {"isEnabled", true},
                              {"note", ""}};
    ZembDNSConfig::SkippedEntries rewriteSkipped;
    decodeZembDNSConfig({{"localRewrites", {longRewrite}}}, &rewriteSkipped);
    ASSERT_EQ(rewriteSkipped.named.size(), 1u);
    // The limit is far below the 100000 bytes of the bad address. Just the size, the start and the
    // end are checked, so the reason between them may be reworded.
    EXPECT_LT(rewriteSkipped.named[0].size(), 400u);
    EXPECT_TRUE(rewriteSkipped.named[0].starts_with("localRewrites[0]: ")) << rewriteSkipped.named[0];
    EXPECT_TRUE(rewriteSkipped.named[0].ends_with(" more bytes)")) << rewriteSkipped.named[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZembDNSConfig::SkippedEntries skipped;
        decodeZembDNSConfig(c.stored, &skipped);
        // Comparing the whole vector also proves that nothing else in the record was skipped.
        EXPECT_EQ(skipped.named, std::vector<std::string>{c.named});
    }
}

// A file's text read as it is parsed gives what its tree gives: the same values, the same
// entries left out and named in the same order, the same failures; and whether it reads
// is told alike without its entries kept.
TEST(ZembDNSConfig, TheTextReadsAsItsTree) {
    const json rewrite = {{"id", "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"},
                          {"domainPattern", "b.lan"},
                          {"targetIP", "10.0.0.2"},
                          {"isEnabled", true},
                          {"note", ""}};
    // Lists of defaults with fresh ids stand in every text, so that two reads compare.
    const std::string lists = R"("remoteSubscriptions": [], "wifiRules": [], )";
    // The texts mix bad entries among good ones, a repeated key, lists stored as other types,
    // nested values inside a list of texts, a wrong flag, top levels that are no object, and a
    // text that ends too early. For a repeated key the tree keeps the last value, so the text
    // decoder must also drop what it had gathered from the first.
    const char* texts[] = {
        R"({"schemaVersion": 2, "customBlocklist": ["a.example", 7, "", "b.example"], "customAllowlist": [1],
            "enabledCategories": ["ads", "newer", 3], "mobileConfigExcludedSSIDs": [" ", "Cafe"],
            "selectedWireGuardConfigID": "x", "future": {"nested": [1, {"deep": []}]}})",
        R"({"customBlocklist": ["first.example"], "customBlocklist": ["second.example"], "proxyPort": 80})",
        R"({"customBlocklist": "not a list"})",
        R"({"enabledCategories": {"ads": true}})",
        R"({"wireGuardConfigs": [{"id": "nope"}], "hideDockIcon": true})",
        R"({"customBlocklist": [["nested"], {"an": "object"}, null, true, 1.5, "kept.example"]})",
        R"({"shieldEnabled": "true"})",
        "[1, 2]",
        "7",
        R"({"unterminated": )",
    };
    std::vector<std::string> documents;
    // Puts the empty lists right after the opening brace, so {"proxyPort": 80} would become
    // {"remoteSubscriptions": [], "wifiRules": [], "proxyPort": 80}. The inserted part ends in a
    // comma, so the object needs at least one member of its own. Texts that are no object are used
    // as they are.
    for (const char* text : texts)
        documents.push_back(std::string(text).starts_with("{\"") ? "{" + lists + std::string(text).substr(1) : text);
    // The unreadable rewrite stands between two good ones, so both decoders have to go on after it
    // and give it the same index.
    documents.push_back(
        "{" + lists + R"("localRewrites": [)" + rewrite.dump() + R"(, {"id": "bad"}, )" + rewrite.dump() + "]}");
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        const std::optional<json> tree = ZembJSON::parse(text);
        ZembDNSConfig::SkippedEntries fromTree;
        // Stays empty in two cases that are kept apart below: the text does not parse, or it
        // parses but decoding throws.
        std::optional<ZembDNSConfig> expected;
        bool treeThrows = false;
        if (tree) {
            try {
                expected = decodeZembDNSConfig(*tree, &fromTree);
            } catch (const json::exception&) {
                treeThrows = true;
            }
        }
        // The quick check has one answer for both kinds of failure: false whether the text does
        // not parse or its values are refused.
        EXPECT_EQ(readsAsZembDNSConfig(text), expected.has_value());
        ZembDNSConfig::SkippedEntries fromText;
        if (treeThrows) {
            // After a throw the skipped entries are not compared; the loop moves on to the next
            // text.
            EXPECT_THROW(decodeZembDNSConfigText(text, &fromText), json::exception);
            continue;
        }
        // A text that does not parse must give an empty optional here, not an exception. The
        // variable hides the helper function read for the rest of the loop body.
        const std::optional<ZembDNSConfig> read = decodeZembDNSConfigText(text, &fromText);
        EXPECT_EQ(read, expected);
        // Compares the skipped entries as well, so a difference in their names or order fails even
        // when the two records are equal.
        EXPECT_EQ(fromText, fromTree);
    }
}

}  // namespace
