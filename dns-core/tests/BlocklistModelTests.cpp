/*
 * Pins the value types around the blocklists: their raw texts, translations, equality and JSON
 * forms, plus the equality of the system DNS status. Encoded text is compared literally where a
 * stored configuration depends on it, and decoding is tried both with good input and with input
 * that must throw. The tests share no state. Failures are expected as json::exception, so a caller
 * can catch one type for malformed JSON and for values that do not fit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/BlocklistDecision.hpp"
#include "dns-core/rules/BlocklistMatchSource.hpp"
#include "dns-core/rules/ParsedBlocklistRules.hpp"
#include "dns-core/rules/RemoteBlocklistSubscription.hpp"
#include "dns-core/diagnostics/SystemDNSStatus.hpp"

using nlohmann::json;
using namespace std::chrono;

// The raw values are what JSON stores, so a change to one breaks the reading of existing data,
// while titles and descriptions are display text only.
TEST(BlocklistCategory, CasesRawValuesSymbolsAndTexts) {
    struct Case {
        BlocklistCategory category;
        const char* raw;
        const char* symbol;
        const char* titleEn;
        const char* titleTr;
        const char* descriptionEn;
        const char* descriptionTr;
    };
    const std::vector<Case> cases = {
        {BlocklistCategory::ads, "ads", "megaphone.fill", "Ads & Ad Networks", "Reklamlar ve Reklam Ağları",
         "Display banners, ad exchanges, and programmatic ad SDKs",
         "Afiş reklamları, reklam borsaları ve programatik SDK'lar"},
        {BlocklistCategory::trackers, "trackers", "eye.slash.fill", "Trackers & Analytics",
         "İzleyiciler ve Analitik", "Cross-site behavioral trackers, heatmaps, and attribution pixels",
         "Siteler arası davranış izleyicileri, ısı haritaları ve izleme pikselleri"},
        {BlocklistCategory::telemetry, "telemetry", "antenna.radiowaves.left.and.right.slash",
         "OS & App Telemetry", "İşletim Sistemi ve Uygulama Telemetrisi",
         "Background diagnostic beacons and usage telemetry endpoints",
         "Arka plan tanılama ve kullanım telemetrisi uç noktaları"},
        {BlocklistCategory::social, "social", "person.2.slash.fill", "Social Trackers",
         "Sosyal Medya İzleyicileri", "Social tracking pixels and embedded social beacons",
         "Sosyal medya izleme pikselleri ve gömülü takip uç noktaları"},
        {BlocklistCategory::malware, "malware", "exclamationmark.shield.fill", "Malware & Phishing",
         "Zararlı Yazılım ve Oltalama", "Malvertising, scareware, adware, and phishing hosts",
         "Zararlı reklam, sahte yazılım ve oltalama alan adları"},
        {BlocklistCategory::cryptoMiners, "cryptoMiners", "cpu.fill", "Crypto Miners", "Kripto Madencileri",
         "Browser-based cryptojacking and WebAssembly mining pools",
         "Tarayıcı tabanlı kripto madenciliği havuzları"},
    };
    auto all = BlocklistCategory::allCases();
    // Stops the test on a mismatch, since the loop indexes both containers with the same i. The
    // table must also list the categories in the order of allCases.
    ASSERT_EQ(all.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(all[i], c.category) << c.raw;
        EXPECT_EQ(c.category.rawValue(), c.raw);
        EXPECT_EQ(c.category.id(), c.raw);
        EXPECT_EQ(BlocklistCategory::fromRaw(c.raw), c.category);
        EXPECT_EQ(c.category.symbolName(), c.symbol);
        EXPECT_EQ(c.category.localizedTitle(ZembLanguage::en), c.titleEn);
        EXPECT_EQ(c.category.localizedTitle(ZembLanguage::tr), c.titleTr);
        EXPECT_EQ(c.category.localizedDescription(ZembLanguage::en), c.descriptionEn);
        EXPECT_EQ(c.category.localizedDescription(ZembLanguage::tr), c.descriptionTr);
        // Both directions are checked against the bare raw string: a category is encoded as a
        // string, not as an object or a number.
        EXPECT_EQ(json(c.category), json(c.raw));
        EXPECT_EQ(json(c.raw).get<BlocklistCategory>(), c.category);
    }
}

// Near misses in case, underscore and leading space must not match. The same text gives no value
// from fromRaw but an exception from JSON decoding, and so does a JSON number.
TEST(BlocklistCategory, OnlyTheExactRawValuesDecode) {
    for (const char* raw : {"Ads", "ADS", "crypto_miners", "cryptominers", "CryptoMiners", "", " ads"}) {
        EXPECT_FALSE(BlocklistCategory::fromRaw(raw).has_value()) << raw;
        EXPECT_THROW(json(raw).get<BlocklistCategory>(), json::exception) << raw;
    }
    EXPECT_EQ(BlocklistCategory::fromRaw("cryptoMiners"), BlocklistCategory::cryptoMiners);
    EXPECT_THROW(json(3).get<BlocklistCategory>(), json::exception);
    // A set of categories round-trips through the configuration's array of raw values.
    std::set<BlocklistCategory> categories = {BlocklistCategory::malware, BlocklistCategory::ads};
    // Compared after decoding, so the order of the array elements is left open.
    EXPECT_EQ(json(categories).get<std::set<BlocklistCategory>>(), categories);
}

// The single key names the case and its object holds the payload: nothing for the custom list,
// "name" for a remote list, "_0" for a category. The quotes in the remote name check that it is
// escaped on writing and restored on reading.
TEST(BlocklistMatchSource, SerializesAsOneKeyNamingTheCase) {
    struct Case {
        BlocklistMatchSource source;
        const char* text;
    };
    const std::vector<Case> cases = {
        {BlocklistMatchSource::customBlocklist(), R"({"customBlocklist":{}})"},
        {BlocklistMatchSource::remoteList("Hosts \"Unified\""),
         R"({"remoteList":{"name":"Hosts \"Unified\""}})"},
        {BlocklistMatchSource::category(BlocklistCategory::telemetry), R"({"category":{"_0":"telemetry"}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json(c.source).dump(), c.text);
        EXPECT_EQ(json::parse(c.text).get<BlocklistMatchSource>(), c.source) << c.text;
    }
    // Keys that name no case are not counted.
    EXPECT_EQ(json::parse(R"({"customBlocklist":{},"other":1})").get<BlocklistMatchSource>(),
              BlocklistMatchSource::customBlocklist());
}

// The first three inputs have no known key, only an unknown one, or two known ones, and share one
// message. The others have a usable key but a payload of the wrong form, or are no object at all.
TEST(BlocklistMatchSource, DecodingFailures) {
    struct Case {
        const char* text;
        const char* message;  // nullptr: any decoding error
    };
    const std::vector<Case> cases = {
        {"{}", "Invalid number of keys found, expected one."},
        {R"({"other":{}})", "Invalid number of keys found, expected one."},
        {R"({"remoteList":{"name":"a"},"category":{"_0":"ads"}})",
         "Invalid number of keys found, expected one."},
        {R"({"remoteList":{}})", nullptr},
        {R"({"remoteList":{"name":5}})", nullptr},
        {R"({"category":{"_0":"Ads"}})", nullptr},
        {R"({"customBlocklist":5})", nullptr},
        {R"("customBlocklist")", nullptr},
    };
    for (const Case& c : cases) {
        // Written out instead of using EXPECT_THROW because the message is checked too. Reaching
        // ADD_FAILURE means that the decode succeeded.
        try {
            json::parse(c.text).get<BlocklistMatchSource>();
            ADD_FAILURE() << "decoded " << c.text;
        } catch (const json::exception& error) {
            if (c.message) {
                // Only the end is compared: nlohmann puts its own prefix with the exception name
                // and id before the message.
                EXPECT_TRUE(std::string(error.what()).ends_with(c.message)) << error.what();
            }
        }
    }
}

TEST(BlocklistMatchSource, LabelsAndEquality) {
    // The list deliberately bears the English title of the ads category. If a label were looked up
    // by its text, Turkish would give "Reklamlar ve Reklam Ağları"; a list name has to come back
    // unchanged in each language.
    auto remote = BlocklistMatchSource::remoteList("Ads & Ad Networks");
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr, ZembLanguage::de})
        EXPECT_EQ(remote.localizedLabel(language), "Ads & Ad Networks");
    EXPECT_EQ(BlocklistMatchSource::customBlocklist().localizedLabel(ZembLanguage::en), "Custom Blocklist");
    EXPECT_EQ(BlocklistMatchSource::customBlocklist().localizedLabel(ZembLanguage::tr),
              "Özel Engelleme Listesi");
    EXPECT_EQ(BlocklistMatchSource::category(BlocklistCategory::social).localizedLabel(ZembLanguage::tr),
              "Sosyal Medya İzleyicileri");

    EXPECT_EQ(BlocklistMatchSource::remoteList("a"), BlocklistMatchSource::remoteList("a"));
    EXPECT_NE(BlocklistMatchSource::remoteList("a"), BlocklistMatchSource::remoteList("b"));
    EXPECT_NE(BlocklistMatchSource::category(BlocklistCategory::ads),
              BlocklistMatchSource::category(BlocklistCategory::trackers));
    // The kind takes part in equality, so a remote list with an empty name still differs from the
    // custom list, which has no name.
    EXPECT_NE(BlocklistMatchSource::remoteList(""), BlocklistMatchSource::customBlocklist());
}

// Only the blocked kind reports true. Allowlisted and allowed both report false yet stay unequal,
// so a caller can tell a matching allow rule from no match. For blocked decisions the rule text
// and the source both take part in the comparison.
TEST(BlocklistDecision, IsBlockedAndEquality) {
    auto blocked = BlocklistDecision::blocked("a.example", BlocklistMatchSource::customBlocklist());
    EXPECT_TRUE(blocked.isBlocked());
    EXPECT_FALSE(BlocklistDecision::allowlisted("a.example").isBlocked());
    EXPECT_FALSE(BlocklistDecision::allowed().isBlocked());
    EXPECT_EQ(blocked, BlocklistDecision::blocked("a.example", BlocklistMatchSource::customBlocklist()));
    EXPECT_NE(blocked, BlocklistDecision::blocked("=a.example", BlocklistMatchSource::customBlocklist()));
    EXPECT_NE(blocked, BlocklistDecision::blocked("a.example", BlocklistMatchSource::remoteList("x")));
    EXPECT_NE(BlocklistDecision::allowlisted("a.example"), BlocklistDecision::allowed());
}

TEST(ParsedBlocklistRules, TotalRuleCountLeavesOutIgnoredLines) {
    ParsedBlocklistRules rules{
        {"a.example", "b.example"}, {}, {"c.example"}, {"d.example", "e.example", "f.example"}, 7};
    // 2 + 0 + 1 + 3 = 6 from the four rule sets; the 7 ignored lines stay out of the sum.
    EXPECT_EQ(rules.totalRuleCount(), 6);
    ParsedBlocklistRules other = rules;
    EXPECT_EQ(other, rules);
    // The ignored count is still part of equality: with 8 instead of 7 the same rules no longer
    // compare equal.
    other.ignoredLineCount = 8;
    EXPECT_NE(other, rules);
}

TEST(RemoteBlocklistSubscription, JSONKeysAndOptionalFields) {
    RemoteBlocklistSubscription subscription{
        .id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        .name = "Hosts",
        .urlString = "https://lists.example/hosts",
        .isEnabled = true,
        .ruleCount = 12345,
    };
    json encoded = subscription;
    // nlohmann::json keeps object keys sorted, so the text runs from id to urlString
    // alphabetically and not in the order to_json writes them. The two optional keys are absent
    // here, not null.
    EXPECT_EQ(encoded.dump(),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isEnabled":true,"name":"Hosts",)"
              R"("ruleCount":12345,"urlString":"https://lists.example/hosts"})");
    EXPECT_EQ(encoded.get<RemoteBlocklistSubscription>(), subscription);

    // Whole seconds, so the formatted text holds the complete time and the round trip below
    // compares equal. The 5h + 52min + 54s appear as T05:52:54Z, in UTC.
    subscription.lastUpdated = sys_days{2026y / December / 14} + 5h + 52min + 54s;
    subscription.lastError = "Remote blocklist returned HTTP 404.";
    encoded = subscription;
    EXPECT_EQ(encoded.at("lastUpdated"), "2026-12-14T05:52:54Z");
    EXPECT_EQ(encoded.at("lastError"), "Remote blocklist returned HTTP 404.");
    EXPECT_EQ(encoded.get<RemoteBlocklistSubscription>(), subscription);

    // Null optionals read as none; a lower-case id reads back in upper case.
    json stored = json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","urlString":"u",)"
                              R"("isEnabled":false,"ruleCount":0,"lastUpdated":null,"lastError":null})");
    auto decoded = stored.get<RemoteBlocklistSubscription>();
    EXPECT_EQ(decoded.id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(decoded.lastUpdated.has_value());
    EXPECT_FALSE(decoded.lastError.has_value());
}

TEST(RemoteBlocklistSubscription, DecodingFailures) {
    const json complete = json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n",)"
                                      R"("urlString":"u","isEnabled":false,"ruleCount":0})");
    // Shows that the untouched object decodes, so each failure below comes from the one key that
    // was removed or changed.
    ASSERT_NO_THROW(complete.get<RemoteBlocklistSubscription>());
    for (const char* key : {"id", "name", "urlString", "isEnabled", "ruleCount"}) {
        json missing = complete;
        missing.erase(key);
        EXPECT_THROW(missing.get<RemoteBlocklistSubscription>(), json::exception) << key;
    }
    struct Case {
        const char* key;
        json value;
    };
    // The second id is one digit short. A plain integer conversion in nlohmann would cut 1.5 to 1
    // and wrap 18446744073709551615, which is 2^64 - 1 and above the signed 64-bit limit, to -1;
    // the count has to be refused instead. The number 1 does not pass for true, and a present
    // optional key must still have the right type.
    const std::vector<Case> cases = {
        {"id", "not-a-uuid"},
        {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5"},
        {"ruleCount", 1.5},
        {"ruleCount", "3"},
        {"ruleCount", json::parse("18446744073709551615")},
        {"isEnabled", 1},
        {"lastUpdated", "yesterday"},
        {"lastUpdated", 12},
        {"lastError", false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so one wrong value cannot hide the next.
        json wrong = complete;
        wrong[c.key] = c.value;
        EXPECT_THROW(wrong.get<RemoteBlocklistSubscription>(), json::exception) << c.key << " " << c.value;
    }
}

TEST(RemoteBlocklistSubscription, SuggestedPresetsAreNewOnEveryCall) {
    auto first = RemoteBlocklistSubscription::suggestedPresets();
    auto second = RemoteBlocklistSubscription::suggestedPresets();
    ASSERT_EQ(first.size(), 3u);
    // Names and addresses are constants, so only the ids can make the two results differ.
    EXPECT_NE(first, second);
    // Upper-case digits only, matching the form in which ids are kept.
    std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::set<std::string> ids;
    for (const auto& preset : first) {
        EXPECT_TRUE(std::regex_match(preset.id, uuid)) << preset.id;
        ids.insert(preset.id);
        EXPECT_FALSE(preset.isEnabled);
        EXPECT_EQ(preset.ruleCount, 0);
        EXPECT_FALSE(preset.lastUpdated || preset.lastError);
        EXPECT_TRUE(preset.urlString.starts_with("https://")) << preset.urlString;
    }
    // Ids must also differ within one call, because each is the key of its list's rules in the
    // engine.
    EXPECT_EQ(ids.size(), 3u);
    // These checks go by position, so reordering the presets means adjusting the indexes.
    EXPECT_TRUE(first[0].urlString.starts_with("https://raw.githubusercontent.com/"));
    EXPECT_TRUE(first[1].name.ends_with("(Domains)"));
    EXPECT_TRUE(first[1].urlString.starts_with("https://cdn.jsdelivr.net/"));
    EXPECT_TRUE(first[2].name.ends_with("(Adblock)"));
}

// The audit compares snapshots field by field: every field takes part.
TEST(SystemDNSStatus, EqualityComparesEveryField) {
    const SystemDNSStatus base{
        .networkServices = {"Wi-Fi"},
        .activeResolvers = {"127.0.0.1"},
        .scutilRawSummary = "nameserver[0] : 127.0.0.1",
        .currentSSID = "Home",
        .pointsToLocalhost = true,
        .inspectedAt = sys_days{2026y / December / 14},
    };
    // One copy for each of the seven fields, each changed in exactly one. A new field in the
    // status needs one more copy and a change of its own, or leaving it out of the comparison
    // would go unnoticed.
    std::vector<SystemDNSStatus> changed(7, base);
    changed[0].networkServices.push_back("Ethernet");
    changed[6].networkManagerFound = !base.networkManagerFound;
    changed[1].activeResolvers = {"::1"};
    // One added space is enough: the summary is compared as exact text.
    changed[2].scutilRawSummary += " ";
    // An absent network name must differ from a known one.
    changed[3].currentSSID.reset();
    changed[4].pointsToLocalhost = false;
    changed[5].inspectedAt += 1s;
    // The counterpart to the loop: without it, an equality that is always false would pass the
    // test.
    EXPECT_EQ(SystemDNSStatus(base), base);
    for (const SystemDNSStatus& other : changed)
        EXPECT_NE(other, base);
}
