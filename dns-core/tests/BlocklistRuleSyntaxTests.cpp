/*
 * Checks how block list and allow list text becomes domain rules, mostly by running tables of
 * input and expected output through the engine and the syntax helpers beneath it. A name is first
 * normalised, then tested for validity, and the line's form decides whether it lands among the
 * exact or suffix blocks or allows. Lines that give no rule are counted rather than reported as
 * errors, so the tests compare that count along with the sets. The allow list has its own reader
 * with fewer accepted forms, and a last test covers the report of unreadable lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"

namespace {

// The outcome a case expects. Cases fill it with designated initialisers, so a set left out means
// "must be empty" and a missing count means 0.
struct Expected {
    DomainNameSet exactBlocks;
    DomainNameSet suffixBlocks;
    DomainNameSet exactAllows;
    DomainNameSet suffixAllows;
    std::int64_t ignored = 0;
};

// Filled by position: the order must follow the members of ParsedBlocklistRules. The four sets are
// passed as one type, so a swapped pair would show up as failing cases rather than as a compile
// error.
ParsedBlocklistRules rulesOf(const Expected& expected) {
    return {expected.exactBlocks, expected.suffixBlocks, expected.exactAllows, expected.suffixAllows,
            expected.ignored};
}

}  // namespace

// Normalising trims white space, strips dots at both ends, then lower-cases: "  Example.COM.  "
// becomes "Example.COM.", then "Example.COM", then "example.com". It does not judge the result, so
// an empty string or a name with inner spaces comes back as it is.
TEST(BlocklistRuleSyntax, NormalizesNames) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The ill-formed case splits its literal after \xFF because a hex escape takes in every hex
    // digit that follows, and the "A" of "A.example" is one.
    const std::vector<Case> cases = {
        {"  Example.COM.  ", "example.com"},
        {"..a.b..", "a.b"},
        {"\t\nTracker.Example.\r\n", "tracker.example"},
        {"...", ""},
        {"   ", ""},
        {"", ""},
        // Trimmed before the dots go, so a space inside the dots stays.
        {" . a . ", " a "},
        // Unicode white space at the ends: no-break space, em space, ideographic space,
        // line and paragraph separators, NEL.
        {"\u00A0\u2003\u3000A.Example\u2028\u2029\u0085", "a.example"},
        // A zero-width space is a format character, not white space.
        {"\u200Ba.example", "\u200Ba.example"},
        // Full Unicode lower-casing: the Kelvin sign lowers to an ASCII "k", the capital
        // dotted I to "i" plus a combining dot (no Turkish special case).
        {"\u212AELVIN.example", "kelvin.example"},
        {"\u00DCNICODE.Example", "\u00FCnicode.example"},
        {"\u0130.example", "i\u0307.example"},
        // Ill-formed UTF-8 reads as U+FFFD.
        {"\xFF"
         "A.example",
         "\uFFFD"
         "a.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlocklistEngine::normalizeDomain(c.input), c.expected) << c.input;
}

// Validity is judged on the name as given, with no normalising first: "A.example" and "a.example."
// fail here although normalising would mend both. Callers have to normalise before they ask.
TEST(BlocklistRuleSyntax, ValidNames) {
    // One label on each side of the 63-character limit for a label.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Three labels of 63, one of 61 and three dots make 189 + 61 + 3 = 253. The last label is kept
    // short on purpose: with "z" added it has 62 characters, still a legal label, so only the
    // total length can make that case fail.
    const std::string name253 = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(name253.size(), 253u);
    struct Case {
        std::string name;
        bool valid;
    };
    // A name needs at least two labels, none of them empty. Hyphens may stand inside a label but
    // not at its ends, underscores and all-digit labels pass, and a non-ASCII name passes only in
    // its "xn--" form.
    const std::vector<Case> cases = {
        {"a.example", true},
        {"_dmarc.example", true},
        {"1.2.3.4", true},
        {"a-b.example", true},
        {label63 + ".example", true},
        {label64 + ".example", false},
        {name253, true},
        {name253 + "z", false},
        {"example", false},
        {"", false},
        {"a..example", false},
        {"-a.example", false},
        {"a-.example", false},
        {"A.example", false},
        {"a b.example", false},
        {"b\u00FCcher.example", false},
        {"xn--bcher-kva.example", true},
        {"a.example.", false},
        {".a.example", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlocklistEngine::isValidDomain(c.name), c.valid) << c.name;
}

TEST(BlocklistRuleSyntax, LocalHostNamesAndAdblockBodies) {
    for (const char* local :
         {"localhost", "localhost.localdomain", "local", "broadcasthost", "ip6-localhost", "ip6-loopback",
          "ip6-localnet", "ip6-mcastprefix", "ip6-allnodes", "ip6-allrouters", "ip6-allhosts", "0.0.0.0"})
        EXPECT_TRUE(BlocklistRuleSyntax::isIgnoredLocalHost(local)) << local;
    for (const char* other : {"localhost.example", "127.0.0.1", "::1", "local.example"})
        EXPECT_FALSE(BlocklistRuleSyntax::isIgnoredLocalHost(other)) << other;

    // The body is what follows "||" in an Adblock rule; no value means that it names no whole
    // domain.
    struct Case {
        std::string body;
        std::optional<std::string> name;
    };
    // Options from "$" on are dropped before the rest is judged, so the slash in "$path=/x" does
    // no harm while the one in "ads.example/banner" does. Carets then go wherever they stand:
    // "a^ds.exa^mple^" gives "ads.example". What is left is normalised and must be a valid name,
    // which a leftover "|" or "*" prevents.
    const std::vector<Case> cases = {
        {"ads.example^", "ads.example"},
        {"ads.example^$important", "ads.example"},
        {"ads.example^$script,domain=a.example|b.example", "ads.example"},
        {" Ads.Example.^ ", "ads.example"},
        {"a^ds.exa^mple^", "ads.example"},
        {"ads.example^|", std::nullopt},
        {"ads.example/banner", std::nullopt},
        {"*.ads.example^", std::nullopt},
        {"ads.example^$path=/x", "ads.example"},
        {"example^", std::nullopt},
        {"^", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlocklistRuleSyntax::extractAdblockDomain(c.body), c.name) << c.body;
}

TEST(BlocklistRuleSyntax, ParsesEveryLineForm) {
    struct Case {
        std::string text;
        Expected expected;
    };
    const std::vector<Case> cases = {
        // Adblock rules: options dropped; paths, wildcards and leftovers give no name.
        {"||ads.example^$important", {.suffixBlocks = {"ads.example"}}},
        {"||ads.example^", {.suffixBlocks = {"ads.example"}}},
        {"||ads.example^|", {.ignored = 1}},
        {"||ads.example/banner", {.ignored = 1}},
        {"||*.ads.example^", {.ignored = 1}},
        {"@@||cdn.example^", {.suffixAllows = {"cdn.example"}}},
        {"@@||cdn.example^$document", {.suffixAllows = {"cdn.example"}}},
        {"@@||cdn.example/path", {.ignored = 1}},
        // The engine's own exact forms and wildcards.
        {"@@=shop.example", {.exactAllows = {"shop.example"}}},
        {"=shop.example", {.exactBlocks = {"shop.example"}}},
        {"=Shop.Example.", {.exactBlocks = {"shop.example"}}},
        {"=shop", {.ignored = 1}},
        {"=a.example b.example", {.ignored = 1}},
        {"*.ads.example", {.suffixBlocks = {"ads.example"}}},
        {"*.example", {.ignored = 1}},
        // Hosts files.
        {"0.0.0.0 a.example b.example # tracker", {.suffixBlocks = {"a.example", "b.example"}}},
        {"127.0.0.1 a.example", {.suffixBlocks = {"a.example"}}},
        {":: a.example", {.suffixBlocks = {"a.example"}}},
        {"::1\ta.example", {.suffixBlocks = {"a.example"}}},
        {"0.0.0.0 \t  a.example", {.suffixBlocks = {"a.example"}}},
        {"0.0.0.0 a.example bad..name localhost", {.suffixBlocks = {"a.example"}}},
        {"127.0.0.1 localhost", {.ignored = 1}},
        {"::1 ip6-localhost ip6-loopback", {.ignored = 1}},
        {"0.0.0.0 0.0.0.0", {.ignored = 1}},
        {"192.168.1.2 nas.example", {.ignored = 1}},
        {"a.example b.example", {.ignored = 1}},
        // Bare names.
        {"Tracker.Example.", {.suffixBlocks = {"tracker.example"}}},
        {"ads.example # note", {.suffixBlocks = {"ads.example"}}},
        {"localhost.localdomain", {.ignored = 1}},
        {"0.0.0.0", {.ignored = 1}},
        {"example", {.ignored = 1}},
        {"b\u00FCcher.example", {.ignored = 1}},
        // Comments: "!" and "[" lines count, "#" lines and blank lines do not.
        {"! Title: a list", {.ignored = 1}},
        {"[Adblock Plus 2.0]", {.ignored = 1}},
        {"# comment", {}},
        {"   # indented comment", {}},
        {"", {}},
        {" \t ", {}},
        // Element-hiding, scriptlet and CSS rules hide parts of a page: they are not a
        // block of the whole site and count as ignored.
        {"site.example##.banner", {.ignored = 1}},
        {"site.example#@#.banner", {.ignored = 1}},
        {"site.example#?#div:has(> .ad)", {.ignored = 1}},
        {"site.example#@?#div:has(> .ad)", {.ignored = 1}},
        {"site.example#$#body { overflow: auto !important; }", {.ignored = 1}},
        {"site.example#@$#.ad { display: none; }", {.ignored = 1}},
        {"site.example#$?#div:has(.ad) { display: none; }", {.ignored = 1}},
        {"site.example#%#//scriptlet('abort-on-property-read', 'ads')", {.ignored = 1}},
        {"site.example##+js(aopr, adblock)", {.ignored = 1}},
        {"a.example,~b.example##.ad", {.ignored = 1}},
        {"##.banner", {}},
        // A "#" comment after a real entry still leaves the entry.
        {"0.0.0.0 ads.example ## section", {.suffixBlocks = {"ads.example"}}},
        {"0.0.0.0 ads.example##note", {.suffixBlocks = {"ads.example"}}},
        {"ads.example #@# note", {.suffixBlocks = {"ads.example"}}},
        {"ads.example#note", {.suffixBlocks = {"ads.example"}}},
    };
    // Compares the whole result, so a case also fails if a name lands in a second set or the
    // ignored count is off.
    for (const Case& c : cases)
        EXPECT_EQ(BlocklistEngine::parseRules(c.text), rulesOf(c.expected)) << c.text;
}

TEST(BlocklistRuleSyntax, SplitsAtEveryLineTerminatorAndCountsOnce) {
    // Mixes LF, CR, CRLF, NEL and the Unicode line and paragraph separators, and ends without a
    // terminator, so the last line must be read at the end of the text. a.example comes three
    // times, twice bare and once on a hosts line, and must be kept once.
    std::string text =
        "a.example\nb.example\rc.example\r\nd.example\u0085e.example\u2028f.example\u2029g.example\n"
        "\r\n\n"
        "! one\n"
        "[two]\n"
        "# not counted\n"
        "a.example\n"
        "0.0.0.0 a.example\n"
        "0.0.0.0 h.example i.example\n"
        "||j.example^\n"
        "@@||k.example^\n"
        "=l.example\n"
        "@@=m.example\n"
        "*.n.example\n"
        "\u00A0o.example\u3000\n"
        "\xFF\xFE.example\n"
        "last.example";
    // The three ignored lines are "! one", "[two]" and the ill-formed name, whose bytes read as
    // U+FFFD and so are no valid name. Blank lines and the "#" line add nothing.
    Expected expected{
        .exactBlocks = {"l.example"},
        .suffixBlocks = {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example",
                         "g.example", "h.example", "i.example", "j.example", "n.example", "o.example",
                         "last.example"},
        .exactAllows = {"m.example"},
        .suffixAllows = {"k.example"},
        .ignored = 3,
    };
    ParsedBlocklistRules rules = BlocklistEngine::parseRules(text);
    EXPECT_EQ(rules, rulesOf(expected));
    // 1 exact block, 13 suffix blocks, 1 exact allow and 1 suffix allow; ignored lines are not
    // part of the total.
    EXPECT_EQ(rules.totalRuleCount(), 16);
}

TEST(BlocklistRuleSyntax, ReadsTheAllowListEntryByEntry) {
    struct Case {
        std::string entry;
        DomainNameSet exact;
        DomainNameSet suffix;
    };
    // A plain name, "*." and "@@||" all allow the name as a suffix, and "=" allows it exactly.
    // Forms that the list parser reads, such as "@@=", hosts lines and trailing comments, give
    // nothing here.
    const std::vector<Case> cases = {
        {"cdn.example", {}, {"cdn.example"}},
        {"  CDN.Example.  ", {}, {"cdn.example"}},
        {"=cdn.example", {"cdn.example"}, {}},
        {"*.cdn.example", {}, {"cdn.example"}},
        {"@@||cdn.example^", {}, {"cdn.example"}},
        {"@@||cdn.example^$important", {}, {"cdn.example"}},
        {"@@||cdn.example/x", {}, {}},
        {"@@=cdn.example", {}, {}},
        {"||cdn.example^", {}, {}},
        {"0.0.0.0 cdn.example", {}, {}},
        {"cdn.example # why", {}, {}},
        {"# cdn.example", {}, {}},
        {"! cdn.example", {}, {}},
        {"", {}, {}},
        {"cdn", {}, {}},
        // Several lines in one entry are one entry, and not a valid name.
        {"a.example\nb.example", {}, {}},
    };
    for (const Case& c : cases) {
        // One entry per call, so that no other entry can hide what this one adds.
        ParsedBlocklistRules rules = BlocklistRuleSyntax::parseAllowlist({c.entry});
        EXPECT_EQ(rules.exactAllows, c.exact) << c.entry;
        EXPECT_EQ(rules.suffixAllows, c.suffix) << c.entry;
        EXPECT_TRUE(rules.exactBlocks.empty() && rules.suffixBlocks.empty()) << c.entry;
        // A refused entry leaves no trace in the count, unlike a refused line in parseRules.
        EXPECT_EQ(rules.ignoredLineCount, 0) << c.entry;
    }
}

namespace {

// The lines a paste is told were skipped: those that give no rule and are no comment.
TEST(BlocklistRuleSyntax, NamesTheLinesThatGiveNoRule) {
    struct Case {
        std::string text;
        std::int64_t count;
        // Trimmed, in the order of the text, and at most as many as the call asks for, while the
        // count goes on past that limit.
        std::vector<std::string> firstLines;
    };
    // The page rule case has six unreadable lines but lists three, the limit passed below. A "!"
    // makes a comment only at the start of a line, so "not a domain!" is reported.
    const std::vector<Case> cases = {
        {"ads.example\n||trk.example^\n@@||ok.example^\n0.0.0.0 a.example b.example\n", 0, {}},
        {"# comment\n! Title: list\n[Adblock Plus 2.0]\n\n   \nads.example # why\n", 0, {}},
        {"ads.example\n  not a domain!  \r\nfoo bar baz\n", 2, {"not a domain!", "foo bar baz"}},
        // Page rules, paths, bare hosts names and lines of sinkhole addresses alone.
        {"site.example##.banner\n||ads.example/path^\nlocalhost\n0.0.0.0\n192.0.2.1 ads.example\ncdn\n", 6,
         {"site.example##.banner", "||ads.example/path^", "localhost"}},
        {"a b\u2028c d\u2029ok.example\u0085e f", 3, {"a b", "c d", "e f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The parser's ignored count can be higher than this one: in the second case it counts the
        // "!" and "[" lines, which are comments here and give 0. Hence the check for at most, not
        // for equal.
        const BlocklistRuleSyntax::UnreadableRuleLines unreadable = BlocklistRuleSyntax::unreadableLines(c.text, 3);
        EXPECT_EQ(unreadable.count, c.count);
        EXPECT_EQ(unreadable.firstLines, c.firstLines);
        // Every unreadable line is one the parser counted, never a rule it kept.
        EXPECT_LE(unreadable.count, BlocklistRuleSyntax::parseRules(c.text).ignoredLineCount);
    }
}

}  // namespace
