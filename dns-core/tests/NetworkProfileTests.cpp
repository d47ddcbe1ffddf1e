/*
 * Checks profile kinds, their DNS presets, Wi-Fi rules and split-tunnel modes against tables of
 * expected values written out by hand. Two ways of reading text are kept apart: a lenient parser
 * that takes aliases, and the strict raw-value and JSON readers that take one exact spelling. The
 * JSON tests write a value, read it back, and then damage the input to see it refused. The alias
 * table runs twice, the second time under a Turkish locale, which is process-wide state that must
 * be put back before another test runs.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "dns-core/config/DNSProfilePreset.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/SplitTunnelMode.hpp"
#include "dns-core/config/WiFiProfileRule.hpp"

namespace {

using nlohmann::json;
using K = NetworkProfileKind;
using C = BlocklistCategory;

// An `expected` of nullopt means the parser must refuse the text, not fall back to some default
// kind.
struct ParseCase {
    const char* text;
    std::optional<NetworkProfileKind> expected;
};

// The accepted rows show what is forgiven: outer whitespace, letter case, and a single space,
// hyphen or underscore between words. So " OFFICE\n" is read as "office". The refused rows mark
// the limits: a doubled space, an inner tab, swapped words, an accented é and a longer word such
// as "homes" match nothing.
const ParseCase parseCases[] = {
    {" OFFICE\n", K::office},
    {"Public_WiFi", K::publicCafe},
    {"Public WiFi", K::publicCafe},
    {"publicCafe", K::publicCafe},
    {"public-cafe", K::publicCafe},
    {"max privacy", K::maxPrivacy},
    {"max_privacy", K::maxPrivacy},
    {"maxPrivacy", K::maxPrivacy},
    {"STRICT", K::maxPrivacy},
    {"GIZLILIK", K::maxPrivacy},  // capital I must lower to i, not to the dotless ı
    {"PRIVACY", K::maxPrivacy},
    {"ev", K::home},
    {"Home", K::home},
    {"\tWork ", K::office},
    {"Ofis", K::office},
    {"KAFE", K::publicCafe},
    {"cafe", K::publicCafe},
    {"", std::nullopt},
    {"  \n", std::nullopt},
    {"café", std::nullopt},
    {"public-café", std::nullopt},
    {"privacy-max", std::nullopt},
    {"public  wifi", std::nullopt},
    {"max\tprivacy", std::nullopt},
    {"homes", std::nullopt},
    {"ofıs", std::nullopt},  // a dotless ı is another letter
};

// Shared by both parsing tests, so the same rows must give the same results whatever the locale.
void expectParseTable() {
    for (const ParseCase& c : parseCases) {
        // The quotes make empty and whitespace-only inputs visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(NetworkProfileKind::parse(c.text), c.expected);
    }
    // fromRaw forgives nothing: "Home" and "public-cafe" are fine for parse, yet here only the
    // exact raw value counts, and "public-cafe" is a slug, not a raw value.
    EXPECT_EQ(NetworkProfileKind::fromRaw("Home"), std::nullopt);
    EXPECT_EQ(NetworkProfileKind::fromRaw("home"), K::home);
    EXPECT_EQ(NetworkProfileKind::fromRaw("public-cafe"), std::nullopt);
    EXPECT_EQ(NetworkProfileKind::fromRaw("OFFICE"), std::nullopt);
}

TEST(NetworkProfileKind, LenientParsingAcceptsOnlyTheAliasTable) {
    expectParseTable();
}

// Under a Turkish locale a locale-bound lower-casing turns "OFFICE" into "offıce";
// the parser must not notice the locale at all.
TEST(NetworkProfileKind, LenientParsingIgnoresATurkishLocale) {
    // A failed ASSERT returns from the test body at once, so the reset sits in a destructor, which
    // runs on that path too. Without it, later tests in this process would run under the Turkish
    // locale.
    struct Restore {
        ~Restore() {
            std::setlocale(LC_ALL, "C");
            std::locale::global(std::locale::classic());
            ::unsetenv("LC_ALL");
        }
    } restore;
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    // setlocale returns null for a locale that is not installed. Checking that first ends the test
    // with a useful hint, before the std::locale constructor below would throw for the same
    // reason.
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr)
        << "the tr_TR.UTF-8 locale is missing; scripts/setup.sh --tests generates it (run it as root)";
    // Sets the C++ default as well, so code that builds a plain std::locale() also gets Turkish
    // rules, not just the C functions.
    std::locale::global(std::locale("tr_TR.UTF-8"));
    // Proves the locale is in effect, so the table below really runs under it.
    ASSERT_EQ(std::towlower(L'I'), L'\u0131');
    expectParseTable();
}

TEST(NetworkProfileKind, AttributesAndCoding) {
    // `raw` and `slug` differ only for the two-word kinds, for example "publicCafe" and
    // "public-cafe". The raw form is the one JSON holds.
    struct Case {
        NetworkProfileKind kind;
        const char *raw, *slug, *symbol, *titleEN, *titleTR, *subtitleEN, *subtitleTR;
    };
    const Case cases[] = {
        {K::home, "home", "home", "house.fill", "Home", "Ev",
         "Fast Cloudflare DoH · Balanced Ad/Tracker Shield",
         "Hızlı Cloudflare DoH · Dengeli Reklam/İzleyici Kalkanı"},
        {K::office, "office", "office", "building.2.fill", "Office", "Ofis",
         "Quad9 Threat Intel · LAN Split-Tunnel Friendly",
         "Quad9 Tehdit Kalkanı · LAN Bölünmüş Tünel Uyumlu"},
        {K::publicCafe, "publicCafe", "public-cafe", "cup.and.saucer.fill", "Public Café", "Halka Açık Wi-Fi",
         "Mullvad AdBlock DoT · Strict Shield + Full VPN Advisory",
         "Mullvad AdBlock DoT · Sıkı Kalkan + Tam VPN Önerisi"},
        {K::maxPrivacy, "maxPrivacy", "max-privacy", "lock.shield.fill", "Max Privacy", "Maksimum Gizlilik",
         "Mullvad DoT · All 6 Blocklists + NXDOMAIN Sinkhole",
         "Mullvad DoT · Tüm 6 Liste + NXDOMAIN Kara Delik"},
    };
    // An ASSERT, since the loop indexes both arrays with the same i and must not run past the
    // shorter one.
    ASSERT_EQ(NetworkProfileKind::allCases.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        // Compared by position, so the order of allCases is fixed too, and reordering it fails
        // here.
        EXPECT_EQ(NetworkProfileKind::allCases[i], c.kind);
        EXPECT_EQ(c.kind.rawValue(), c.raw);
        EXPECT_EQ(c.kind.id(), c.raw);
        EXPECT_EQ(c.kind.slug(), c.slug);
        EXPECT_EQ(c.kind.symbolName(), c.symbol);
        EXPECT_EQ(c.kind.localizedTitle(ZembLanguage::en), c.titleEN);
        EXPECT_EQ(c.kind.localizedTitle(ZembLanguage::tr), c.titleTR);
        EXPECT_EQ(c.kind.localizedSubtitle(ZembLanguage::en), c.subtitleEN);
        EXPECT_EQ(c.kind.localizedSubtitle(ZembLanguage::tr), c.subtitleTR);
        EXPECT_EQ(json(c.kind), json(c.raw));
        EXPECT_EQ(json(c.raw).get<NetworkProfileKind>(), c.kind);
        // A slug must find its way back through the lenient parser, although the strict readers
        // refuse "public-cafe".
        EXPECT_EQ(NetworkProfileKind::parse(c.slug), c.kind);
        // Ties the hash of a kind to the hash of its raw name, so equal kinds hash alike however
        // they were obtained.
        EXPECT_EQ(std::hash<NetworkProfileKind>{}(c.kind), std::hash<std::string_view>{}(c.raw));
    }
    // The JSON reader takes no aliases: "Home" and "public-cafe" throw here although parse accepts
    // both, as do an empty string, a number and null.
    for (const json& bad : {json("Home"), json("public-cafe"), json(""), json(0), json(nullptr)})
        EXPECT_THROW(bad.get<NetworkProfileKind>(), json::exception) << bad.dump();
}

TEST(DNSProfilePreset, TableOfTheFourProfiles) {
    // All six categories, used by the two strictest rows. The home row leaves out telemetry and
    // social; the office row leaves out ads as well.
    const std::set<BlocklistCategory> all = {C::ads,    C::trackers, C::telemetry,
                                             C::social, C::malware,  C::cryptoMiners};
    struct Case {
        NetworkProfileKind kind;
        DNSUpstreamPreset preset;
        DNSProtocolMode mode;
        std::set<BlocklistCategory> categories;
        SinkholeMode sinkhole;
        bool wireGuard;
        SplitTunnelMode split;
    };
    // The publicCafe and maxPrivacy rows differ only in kind and sinkhole mode, which the end of
    // this test relies on.
    const Case cases[] = {
        {K::home,
         DNSUpstreamPreset::cloudflare,
         DNSProtocolMode::dohPOST,
         {C::ads, C::trackers, C::malware, C::cryptoMiners},
         SinkholeMode::zeroIP,
         false,
         SplitTunnelMode::excludeLocalLAN},
        {K::office,
         DNSUpstreamPreset::quad9,
         DNSProtocolMode::dohPOST,
         {C::trackers, C::malware, C::cryptoMiners},
         SinkholeMode::zeroIP,
         true,
         SplitTunnelMode::excludeLocalLAN},
        {K::publicCafe, DNSUpstreamPreset::mullvadAdBlock, DNSProtocolMode::dotTLS, all, SinkholeMode::zeroIP,
         true, SplitTunnelMode::fullTunnel},
        {K::maxPrivacy, DNSUpstreamPreset::mullvadAdBlock, DNSProtocolMode::dotTLS, all,
         SinkholeMode::nxdomain, true, SplitTunnelMode::fullTunnel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.rawValue());
        const DNSProfilePreset preset = DNSProfilePreset::preset(c.kind);
        EXPECT_EQ(preset.kind, c.kind);
        EXPECT_EQ(preset.id(), c.kind.rawValue());
        // The standard values of the other upstream fields, the same in every row.
        EXPECT_EQ(preset.upstream,
                  (DNSUpstreamConfiguration{c.preset, c.mode, "", "https://cloudflare-dns.com/dns-query",
                                            "one.one.one.one", 853}));
        EXPECT_EQ(preset.enabledCategories, c.categories);
        EXPECT_EQ(preset.sinkholeMode, c.sinkhole);
        EXPECT_EQ(preset.recommendWireGuard, c.wireGuard);
        EXPECT_EQ(preset.recommendedSplitMode, c.split);

        const json encoded = preset;
        EXPECT_EQ(encoded.at("kind"), c.kind.rawValue());
        EXPECT_EQ(encoded.at("recommendedSplitMode"), c.split.rawValue());
        EXPECT_EQ(encoded.get<DNSProfilePreset>(), preset);
        // Walks the keys that were actually written, so a field added to the encoding later is
        // checked as required without touching this loop.
        for (const auto& [key, value] : encoded.items()) {
            json missing = encoded;
            // Erases from a copy: the object being iterated stays intact, and each attempt lacks
            // exactly one key.
            missing.erase(key);
            EXPECT_THROW(missing.get<DNSProfilePreset>(), json::exception) << "without " << key;
        }
    }
    // Changing the two fields in which these presets differ must make them equal, which shows that
    // equality compares contents and nothing else sets them apart.
    DNSProfilePreset cafe = DNSProfilePreset::preset(K::publicCafe);
    cafe.kind = K::maxPrivacy;
    cafe.sinkholeMode = SinkholeMode::nxdomain;
    EXPECT_EQ(cafe, DNSProfilePreset::preset(K::maxPrivacy));
}

TEST(WiFiProfileRule, DefaultRulesAreFreshEachRead) {
    struct Expected {
        const char* pattern;
        NetworkProfileKind kind;
    };
    const Expected expected[] = {{"*Starbucks*", K::publicCafe},
                                 {"*Airport*", K::publicCafe},
                                 {"*Guest*", K::publicCafe},
                                 {"*Office*", K::office},
                                 {"*Corp*", K::office}};
    const auto first = WiFiProfileRule::defaultRules();
    const auto second = WiFiProfileRule::defaultRules();
    ASSERT_EQ(first.size(), std::size(expected));
    ASSERT_EQ(second.size(), std::size(expected));
    // A set drops duplicates, so its final size tells whether any id was repeated.
    std::set<std::string> ids;
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(expected[i].pattern);
        for (const auto* rules : {&first, &second}) {
            const WiFiProfileRule& rule = (*rules)[i];
            EXPECT_EQ(rule.ssidPattern, expected[i].pattern);
            EXPECT_EQ(rule.profileKind, expected[i].kind);
            EXPECT_TRUE(rule.isEnabled);
            // The length of a UUID in text form: 32 hex digits and 4 hyphens.
            EXPECT_EQ(rule.id.size(), 36u);
            ids.insert(rule.id);
        }
    }
    // Two reads of five rules must give 10 different ids; one id shared within a list or between
    // the lists would leave 9 or fewer.
    EXPECT_EQ(ids.size(), 2 * std::size(expected));
    // The patterns, kinds and flags were just found equal, so the lists differ by their ids alone,
    // which therefore count in the comparison.
    EXPECT_NE(first, second);
}

TEST(WiFiProfileRule, InitializerTrimsAndTheReaderKeepsAndRequiresEveryKey) {
    // make trims the pattern, whereas the JSON reader below keeps the same outer spaces as stored.
    const WiFiProfileRule made = WiFiProfileRule::make(std::nullopt, "  *Guest*  ", K::publicCafe, false);
    EXPECT_EQ(made.ssidPattern, "*Guest*");
    EXPECT_FALSE(made.isEnabled);

    // Holds three things to watch: a lower-case id, which is read as upper case; a padded pattern,
    // which is kept; and an unknown key, which is ignored.
    const json stored = {{"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
                         {"ssidPattern", "  *Guest*  "},
                         {"profileKind", "office"},
                         {"isEnabled", true},
                         {"unknown", 1}};
    const WiFiProfileRule read = stored.get<WiFiProfileRule>();
    EXPECT_EQ(read,
              (WiFiProfileRule{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "  *Guest*  ", K::office, true}));
    json written = read;
    // Only the four known keys are written, so "unknown" does not survive a read and a write.
    EXPECT_EQ(written, (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                             {"ssidPattern", "  *Guest*  "},
                             {"profileKind", "office"},
                             {"isEnabled", true}}));

    struct Failure {
        const char* what;
        std::function<void(json&)> change;
    };
    // Each change spoils one thing in an otherwise valid rule, so a row that does not throw points
    // at the one check that is gone. No value is coerced: the text "true" is not accepted as a
    // flag.
    const Failure failures[] = {
        {"profile in another letter case", [](json& j) { j["profileKind"] = "Office"; }},
        {"id that is no UUID", [](json& j) { j["id"] = "rule-1"; }},
        {"flag as text", [](json& j) { j["isEnabled"] = "true"; }},
        {"null pattern", [](json& j) { j["ssidPattern"] = nullptr; }},
        {"without id", [](json& j) { j.erase("id"); }},
        {"without pattern", [](json& j) { j.erase("ssidPattern"); }},
        {"without profile", [](json& j) { j.erase("profileKind"); }},
        {"without flag", [](json& j) { j.erase("isEnabled"); }},
    };
    for (const Failure& failure : failures) {
        // Starts from the valid rule every time, so faults do not pile up from row to row.
        json changed = stored;
        failure.change(changed);
        EXPECT_THROW(changed.get<WiFiProfileRule>(), json::exception) << failure.what;
    }
}

TEST(SplitTunnelMode, RawValuesTitlesAndOrder) {
    struct Case {
        SplitTunnelMode mode;
        const char *raw, *titleEN, *titleTR;
    };
    // Listed in the order allCases must have, since the loop compares by index.
    const Case cases[] = {
        {SplitTunnelMode::fullTunnel, "fullTunnel", "Full Tunnel (All Traffic)", "Tam Tünel (Tüm Trafik)"},
        {SplitTunnelMode::excludeLocalLAN, "excludeLocalLAN", "Split-Tunnel: Exclude Local LAN",
         "Bölünmüş Tünel: Yerel LAN Hariç"},
        {SplitTunnelMode::customExclude, "customExclude", "Split-Tunnel: Custom Exclusions",
         "Bölünmüş Tünel: Özel Hariç Tutmalar"},
        {SplitTunnelMode::includeOnly, "includeOnly", "Route Only Selected Subnets",
         "Yalnızca Seçili Alt Ağları Yönlendir"},
    };
    ASSERT_EQ(SplitTunnelMode::allCases.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(SplitTunnelMode::allCases[i], c.mode);
        EXPECT_EQ(c.mode.rawValue(), c.raw);
        EXPECT_EQ(c.mode.id(), c.raw);
        EXPECT_EQ(SplitTunnelMode::fromRaw(c.raw), c.mode);
        EXPECT_EQ(c.mode.localizedTitle(ZembLanguage::en), c.titleEN);
        EXPECT_EQ(c.mode.localizedTitle(ZembLanguage::tr), c.titleTR);
        EXPECT_EQ(json(c.mode), json(c.raw));
        EXPECT_EQ(json(c.raw).get<SplitTunnelMode>(), c.mode);
    }
    // Near misses in letter case, hyphens and a trailing space. This type's readers neither trim
    // nor fold case: fromRaw answers nullopt, while the JSON reader throws for the same text.
    for (const char* raw :
         {"FullTunnel", "full-tunnel", "excludelocallan", "exclude-local-lan", "includeOnly ", ""}) {
        EXPECT_EQ(SplitTunnelMode::fromRaw(raw), std::nullopt) << raw;
        EXPECT_THROW(json(raw).get<SplitTunnelMode>(), json::exception) << raw;
    }
}

}  // namespace
