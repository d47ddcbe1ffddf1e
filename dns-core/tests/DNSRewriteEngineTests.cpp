/*
 * Runs the rewrite engine, its pattern checks and the rule type on literal tables, without network
 * or files. Rules go into an engine by constructor or updateRules, names are asked through match,
 * and the target that comes back is compared with the table. Further tests cover the text side:
 * which patterns are valid, which spellings fall together, and how a rule survives JSON. The final
 * test hands a matched target to the wire codec, the step where a rewrite becomes a DNS reply.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

// Goes through make, which trims and lowercases the text. Tests that need a fixed ID or untrimmed
// text fill in a DNSRewriteRule by braces instead.
DNSRewriteRule rule(std::string_view pattern, std::string_view target, bool enabled = true) {
    return DNSRewriteRule::make(pattern, target, "", enabled);
}

// Folds "no match" into nullopt, so that a table can hold hits and misses in one column.
std::optional<std::string> matchedTarget(const DNSRewriteEngine& engine, std::string_view name) {
    auto match = engine.match(name);
    if (!match)
        return std::nullopt;
    return match->rule.targetIP;
}

}  // namespace

TEST(DNSRewriteEngine, ExactBeatsWildcardAndLongestWildcardWins) {
    // "*.lan" stands before "printer.lan", so list order cannot be what lets the exact rule win.
    DNSRewriteEngine engine({rule("*.lan", "10.0.0.1"), rule("printer.lan", "10.0.0.2"),
                             rule("*.office.lan", "10.0.0.3"), rule(".dotted.", "10.0.0.4")});
    struct Case {
        const char* name;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"printer.lan", "10.0.0.2"},  {"scanner.lan", "10.0.0.1"},
        {"lan", "10.0.0.1"},  // a "*." rule matches its own domain
        {"a.office.lan", "10.0.0.3"}, {"a.home.lan", "10.0.0.1"},
        {"lan.corp", std::nullopt},   {"  PRINTER.Lan. \n", "10.0.0.2"},
        {"dotted", "10.0.0.4"},  // leading dots without a star: an exact rule
        {"x.dotted", std::nullopt},   {"", std::nullopt},
        {"...", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchedTarget(engine, c.name), c.target) << c.name;

    auto match = engine.match("printer.lan");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->matchedPattern, "printer.lan");
}

TEST(DNSRewriteEngine, CompilationSkipsAndCountsAsStated) {
    DNSRewriteEngine engine({
        rule("host.lan", "10.0.0.1"),
        DNSRewriteRule{"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA", "HOST.lan.", "10.0.0.9", "",
                       true},  // same key, later
        rule("off.lan", "10.0.0.2", false),
        rule("bad.lan", "not-an-address"),
        rule("empty.lan", ""),
        rule("*.", "10.0.0.3"),
        rule("a..lan", "10.0.0.3"),
    });
    // Seven rules go in and five are skipped: one disabled, two without a usable address, two with
    // a bad pattern. Both "host.lan" rules count although they share one key, and the later one
    // answers.
    EXPECT_EQ(engine.enabledRuleCount(), 2);
    EXPECT_EQ(matchedTarget(engine, "host.lan"), "10.0.0.9");
    for (const char* name : {"off.lan", "bad.lan", "empty.lan"})
        EXPECT_FALSE(engine.match(name)) << name;

    // A stored target with blanks still compiles and is handed back unchanged.
    engine.updateRules(
        {DNSRewriteRule{"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAB", "nas.lan", " 10.0.0.5 ", "", true}});
    // updateRules replaces the whole set: the count is 1, not 3, and "host.lan" no longer matches.
    EXPECT_EQ(engine.enabledRuleCount(), 1);
    EXPECT_EQ(matchedTarget(engine, "nas.lan"), " 10.0.0.5 ");
    EXPECT_FALSE(engine.match("host.lan"));
}

TEST(DNSRewriteEngine, Validators) {
    std::string label63(63, 'a'), label64(64, 'a');
    // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253, the longest
    // name allowed.
    std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(name253.size(), 253u);
    struct Case {
        std::string pattern;
        bool valid;
    };
    // Each length limit is tried alone. The 64-character label sits in a short name, and the "b"
    // added to the 253-character name gives a last label of 62, which is legal by itself, so the
    // total length alone refuses it.
    const Case cases[] = {
        {"localhost", true},
        {"*.lan", true},
        {"my_host.lan", true},
        {"*. lan", true},
        {"", false},
        {"*", false},
        {"*.", false},
        {"a..lan", false},
        {"-a.lan", false},
        {"a-.lan", false},
        {"*.*.lan", false},
        {label64 + ".lan", false},
        {label63 + ".lan", true},
        {name253, true},
        {name253 + "b", false},
        {"Printer.LAN", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DNSRewriteEngine::isValidPattern(c.pattern), c.valid) << c.pattern;

    using F = DNSRewriteAddressFamily;
    // The notation decides the family: an IPv4-mapped address counts as IPv6. Blanks around an
    // address are ignored, but all four IPv4 parts must be there.
    const std::pair<const char*, std::optional<F>> families[] = {
        {"192.168.1.10", F::ipv4},   {"::1", F::ipv6},         {"fe80::1", F::ipv6},
        {"::ffff:1.2.3.4", F::ipv6}, {" 10.0.0.1\n", F::ipv4}, {"", std::nullopt},
        {"300.1.1.1", std::nullopt}, {"1.2.3", std::nullopt},  {"localhost", std::nullopt},
    };
    for (const auto& [text, family] : families)
        EXPECT_EQ(DNSRewriteEngine::addressFamily(text), family) << text;
}

TEST(DNSRewriteEngine, PatternsThatFileAlikeShareOneNormalForm) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a.test", "a.test"},      {"a.test.", "a.test"},   {".A.test", "a.test"},   {" A.Test. ", "a.test"},
        {"..a.test..", "a.test"},  {"*.Home.Test.", "*.home.test"},                  {"*..home.test", "*.home.test"},
        {"*", std::nullopt},       {"a..b", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& [pattern, form] : cases) {
        EXPECT_EQ(DNSRewriteEngine::normalizedPattern(pattern), form) << pattern;
        // For a valid pattern both functions must agree, or a rule could be filed under one text
        // and looked up under another.
        if (form) {
            EXPECT_EQ(DNSRewriteEngine::normalForm(pattern), *form) << pattern;
        }
    }
    // Text the engine refuses still has one form, so it can be found and removed.
    const std::pair<const char*, const char*> refused[] = {
        {" Bad..Name. ", "bad..name"}, {"*.A B.", "*.a b"}, {"..", ""}, {"\tPRINTER_1.lan.\n", "printer_1.lan"}};
    for (const auto& [pattern, form] : refused)
        EXPECT_EQ(DNSRewriteEngine::normalForm(pattern), form) << pattern;
    // The engine agrees: of rules with one form, one answers, whichever is written.
    const DNSRewriteEngine engine({DNSRewriteRule::make(".A.test", "3.3.3.3"), DNSRewriteRule::make("a.test.", "2.2.2.2")});
    EXPECT_EQ(engine.enabledRuleCount(), 2);
    ASSERT_TRUE(engine.match("a.test"));
    EXPECT_EQ(engine.match("A.TEST.")->rule.targetIP, "2.2.2.2");
}

TEST(DNSRewriteRule, MakeNormalisesAndCodingRequiresEveryKey) {
    auto made = DNSRewriteRule::make("  Printer.LAN\n", " 10.0.0.2 ", " desk ", true);
    EXPECT_EQ(made.domainPattern, "printer.lan");
    EXPECT_EQ(made.targetIP, "10.0.0.2");
    EXPECT_EQ(made.note, "desk");
    // The text form of a UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(made.id.size(), 36u);

    nlohmann::json json = made;
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(json.get<DNSRewriteRule>(), made);
    // Decoding writes the ID in capitals, so two spellings of one UUID compare equal.
    json["id"] = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
    EXPECT_EQ(json.get<DNSRewriteRule>().id, "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
    for (const char* key : {"id", "domainPattern", "targetIP", "note", "isEnabled"}) {
        // A fresh copy each round, so that exactly one key is missing.
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_ANY_THROW(missing.get<DNSRewriteRule>()) << key;
    }
    // A number is not taken for a boolean. The field is then put right again, which leaves the bad
    // ID as the sole reason for the last throw.
    json["isEnabled"] = 1;
    EXPECT_ANY_THROW(json.get<DNSRewriteRule>());
    json["isEnabled"] = true;
    json["id"] = "not-a-uuid";
    EXPECT_ANY_THROW(json.get<DNSRewriteRule>());
}

TEST(DNSRewriteEngine, RewriteToIPv4AnswersAAAAWithNoData) {
    DNSRewriteEngine engine({rule("nas.lan", "192.168.1.20")});
    auto match = engine.match("nas.lan");
    ASSERT_TRUE(match);
    // Asks for AAAA where the rule holds an IPv4 address. The reply is NOERROR without records,
    // which says that the name exists but has no such address; NXDOMAIN would deny the name for A
    // queries too.
    auto query = DNSWireCodec::buildQuery(0x1234, "nas.lan", DNSRecordType::aaaa, 1, true, false);
    auto reply = DNSWireCodec::buildLocalRewriteResponse(query, match->rule.targetIP, 60);
    DNSPacket packet = DNSWireCodec::parse(reply.wire);
    EXPECT_EQ(packet.header.id, 0x1234);
    EXPECT_EQ(packet.header.rawRCode(), 0);
    EXPECT_TRUE(packet.answers.empty());
    EXPECT_TRUE(reply.answers.empty());
}
