/*
 * Checks how a translation template is compiled and applied, and how a language catalog picks the
 * text for an English source. Compiling splits the source at {0}, {1} and so on into literal
 * pieces and counts their characters as the weight; applying matches a shown text against those
 * pieces and puts the captured values, each in an isolate, into the target. The catalog files
 * compiled templates under the first or last characters of their literals. A lookup tries the key,
 * then the whole English text, then the filed templates, heavier ones first. The last test covers
 * the mark that leads some right-to-left texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/CompiledTemplate.hpp"
#include "ZembKit/core/Localization/LoadedLanguageCatalog.hpp"

namespace {

using Strings = std::vector<std::string>;

// A value as a catalog language shows it: between a first-strong isolate and its pop.
std::string lookupIsolated(const std::string& value) {
    return "\u2068" + value + "\u2069";
}

TEST(CompiledTemplate, Compiles) {
    struct Case {
        std::string source;
        std::optional<Strings> literals;  // nothing: no template
        int weight = 0;
    };
    // Placeholders are taken in number order from {0}: in "{0} then {2} and {1}" the {2} comes
    // before {1}, so it stays literal and its three characters count, 6 + 3 + 5 = 14. A source
    // without {0}, or with fewer than two literal characters, gives no template: "a{0}" has one,
    // "ab{0}" has two.
    const std::vector<Case> cases = {
        {"Blocked {0} of {1}", Strings{"Blocked ", " of ", ""}, 12},
        {"no placeholder", std::nullopt},
        {"only {1} here", std::nullopt},
        {"{0}", std::nullopt},
        {"a{0}", std::nullopt},
        {"ab{0}", Strings{"ab", ""}, 2},
        {"{1} before {0}", Strings{"{1} before ", ""}, 11},
        {"{0} then {2} and {1}", Strings{"", " then {2} and ", ""}, 14},
        {"{0}{1}", std::nullopt},
        {"é{0}ü", Strings{"é", "ü"}, 2},  // two characters of two bytes each
        {"e\u0301{0}", std::nullopt},     // one character (e + combining accent)
        {"👍🏽 {0} 👨‍👩‍👧", Strings{"👍🏽 ", " 👨‍👩‍👧"},
         4},  // clusters count as one character each
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto compiled = CompiledTemplate::compile(c.source, "target");
        // Stops the test on a mismatch, since the literals are dereferenced below.
        ASSERT_EQ(compiled.has_value(), c.literals.has_value());
        if (!compiled)
            continue;
        EXPECT_EQ(compiled->sourceLiterals, *c.literals);
        // n placeholders cut the source into n + 1 literals, counting empty ones at the ends: "{0}
        // then {2} and {1}" has three literals and two placeholders.
        EXPECT_EQ(compiled->placeholderCount, static_cast<int>(c.literals->size()) - 1);
        EXPECT_EQ(compiled->literalWeight, c.weight);
        EXPECT_EQ(compiled->targetTemplate, "target");
    }
}

TEST(CompiledTemplate, Applies) {
    struct Case {
        std::string source;
        std::string target;
        std::string text;
        std::optional<std::string> expected;
    };
    // A value runs up to the first place where the next literal matches, and with an empty last
    // literal it takes the rest: "Blocked 5 of 10 of 20" gives "5" and "10 of 20". An empty value
    // fails the whole match, as in "Blocked  of 10". The target may repeat a placeholder, leave
    // one out or change their order.
    const std::vector<Case> cases = {
        {"Blocked {0} of {1}", "{0}/{1} engellendi", "Blocked 5 of 10", lookupIsolated("5") + "/" + lookupIsolated("10") + " engellendi"},
        {"Blocked {0} of {1}", "{0}/{1}", "Blocked  of 10", std::nullopt},
        {"Blocked {0} of {1}", "{0}|{1}", "Blocked 5 of 10 of 20", lookupIsolated("5") + "|" + lookupIsolated("10 of 20")},
        {"Blocked {0} of {1}", "{0}|{1}", "Blocked 5 of ", std::nullopt},  // empty last value
        {"Blocked {0} of {1}", "{0}|{1}", "Blocked", std::nullopt},        // shorter than the weight
        {"Blocked {0} of {1}", "{0}|{1}", "Allowed 5 of 10", std::nullopt},
        {"Blocked {0} of {1}", "{1} {1}", "Blocked 5 of 10", lookupIsolated("10") + " " + lookupIsolated("10")},
        {"Blocked {0} of {1}", "{1} and {0}", "Blocked {0} of {1}", lookupIsolated("{1}") + " and " + lookupIsolated("{0}")},
        // One pass: a value holding a placeholder's text stays as it is.
        {"Say {0} to {1}", "{0}!", "Say {1} to Ann", lookupIsolated("{1}") + "!"},
        // No backtracking: the first " - " is taken, and then " = " is missing after it.
        {"{0} - {1} = {2}", "{2}", "a - b = c - d", lookupIsolated("c - d")},
        {"{0} - {1} = {2}", "{2}", "a = b - c", std::nullopt},
        {"{0} items", "{0} öğe", "12 items", lookupIsolated("12") + " öğe"},
        {"{0} items", "{0} öğe", "items", std::nullopt},
        {"Größe: {0} MB", "Boyut: {0} MB", "Größe: 1,5 MB", "Boyut: " + lookupIsolated("1,5") + " MB"},
        // Literals match whole characters, never part of a cluster.
        {"ab{0}", "[{0}]", "ab\u0301c", std::nullopt},
        {"ab{0}", "[{0}]", "abc", "[" + lookupIsolated("c") + "]"},
        {"{0} -{1}", "{0}|{1}", "a -\u0301b -c", lookupIsolated("a -\u0301b") + "|" + lookupIsolated("c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " / " + c.text);
        const auto compiled = CompiledTemplate::compile(c.source, c.target);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->apply(c.text), c.expected);
    }
}

// Leaves the constructor's direction argument at its default; the right-to-left test calls the
// constructor itself to pass one.
LoadedLanguageCatalog catalog(LoadedLanguageCatalog::StringMap strings,
                              std::map<std::string, std::string> templates) {
    return LoadedLanguageCatalog(std::move(strings), templates);
}

TEST(LoadedLanguageCatalog, FilesTemplatesByPrefixOrSuffix) {
    // A key is three characters where the literal has them and two otherwise, so "ab{0}" goes
    // under "ab". "x{0}y" has one character on either side, too few for a key, and is filed
    // nowhere although its weight of 2 is enough to compile. A template with an empty target is
    // dropped, so nothing appears under "Emp".
    const auto c = catalog({}, {
                                   {"Blocked {0} of {1}", "{0}/{1}"},
                                   {"ab{0}", "AB{0}"},
                                   {"{0} items", "{0} öğe"},
                                   {"{0} ok", "{0} tamam"},
                                   {"x{0}y", "never found"},
                                   {"Empty target {0}", ""},
                               });
    ASSERT_EQ(c.byPrefix.size(), 2u);
    EXPECT_EQ(c.byPrefix.at("Blo").size(), 1u);
    EXPECT_EQ(c.byPrefix.at("ab").size(), 1u);
    ASSERT_EQ(c.bySuffix.size(), 2u);
    EXPECT_EQ(c.bySuffix.at("ems").size(), 1u);
    EXPECT_EQ(c.bySuffix.at(" ok").size(), 1u);
    EXPECT_FALSE(c.byPrefix.contains("Emp"));
}

TEST(LoadedLanguageCatalog, LooksUp) {
    // Both "Blocked" templates match "Blocked 5 of 10 today"; the lighter one would give "10
    // today" as its second value, so the weights 18 and 12 decide. "fine ok" ends in " ok", which
    // has no three-character bucket here, and is then found under "ok" with the value "fine ".
    const auto c = catalog(
        {
            {"Hello", "Hallo"},
            {"greeting.key", "Grüß dich"},
            {"empty.key", ""},
            {"Blocked 1 of 1", "Genau einer"},
            {"Hi", "Hi!"},
        },
        {
            {"Blocked {0} of {1}", "{0} von {1} blockiert"},
            {"Blocked {0} of {1} today", "Heute {0} von {1}"},  // heavier: tried first
            {"Bl{0}", "kurz {0}"},                              // filed under two characters
            {"{0} items", "{0} Einträge"},
            {"{0} to go", "noch {0}"},
            {"{0}ok", "tamam:{0}"},
        });
    struct Case {
        std::string name;
        std::optional<std::string> key;
        std::string en;
        std::optional<std::string> expected;
    };
    // "Bl" is the whole literal of "Bl{0}" and would leave its value empty, so no template can
    // take it. "Hi" shows that a plain entry has no such lower limit.
    const std::vector<Case> cases = {
        {"plain text", std::nullopt, "Hello", "Hallo"},
        {"key wins over the English text", "greeting.key", "Hello", "Grüß dich"},
        {"missing key falls back to the English text", "other.key", "Hello", "Hallo"},
        {"empty key entry falls back to the English text", "empty.key", "Hello", "Hallo"},
        {"plain entry wins over templates", std::nullopt, "Blocked 1 of 1", "Genau einer"},
        {"template", std::nullopt, "Blocked 5 of 10", lookupIsolated("5") + " von " + lookupIsolated("10") + " blockiert"},
        {"heavier template first", std::nullopt, "Blocked 5 of 10 today", "Heute " + lookupIsolated("5") + " von " + lookupIsolated("10")},
        {"two-character prefix bucket", std::nullopt, "Blx", "kurz " + lookupIsolated("x")},
        {"suffix bucket", std::nullopt, "3 items", lookupIsolated("3") + " Einträge"},
        {"three-character suffix bucket", std::nullopt, "5 to go", "noch " + lookupIsolated("5")},
        {"two-character suffix bucket", std::nullopt, "fine ok", "tamam:" + lookupIsolated("fine ")},
        {"no template matches", std::nullopt, "Something else", std::nullopt},
        {"two characters never meet templates", std::nullopt, "Bl", std::nullopt},
        {"but plain entries of two characters do", std::nullopt, "Hi", "Hi!"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(c.lookup(t.key, t.en), t.expected);
    }
    EXPECT_EQ(LoadedLanguageCatalog::empty().lookup(std::nullopt, "Hello"), std::nullopt);
}

TEST(LoadedLanguageCatalog, LighterTemplateStillMatchesWhenHeavierFails) {
    // Weights 20 and 12 under the same "Blo" bucket.
    const auto c =
        catalog({}, {{"Blocked {0} of {1}", "light {0}-{1}"}, {"Blocked {0} of {1} per day", "heavy"}});
    // Stops here if the bucket is short, because the next lines index it. The weights are 8 + 4 +
    // 8 = 20 for "Blocked ", " of " and " per day", and 8 + 4 = 12 without the last.
    ASSERT_EQ(c.byPrefix.at("Blo").size(), 2u);
    EXPECT_EQ(c.byPrefix.at("Blo")[0].literalWeight, 20);
    EXPECT_EQ(c.byPrefix.at("Blo")[1].literalWeight, 12);
    // The heavy target names no placeholder, so the captured 1 and 2 are dropped. Without " per
    // day" at the end that template fails, and the next one in the bucket is tried.
    EXPECT_EQ(c.lookup(std::nullopt, "Blocked 1 of 2 per day"), "heavy");
    EXPECT_EQ(c.lookup(std::nullopt, "Blocked 1 of 2"), "light " + lookupIsolated("1") + "-" + lookupIsolated("2"));
}

// A right-to-left catalog's text with words of its language that a Latin word or a Latin
// value begins is led by a RIGHT-TO-LEFT MARK, so that a layout which takes the direction from the
// first strong character lays it out right to left: plain texts, templates (whose values are
// isolates, which that layout skips) and each form of a count's text. A Latin name alone, a
// text its own letters begin, and a left-to-right catalog stay as written.
TEST(LoadedLanguageCatalog, RightToLeftTextsThatBeginWithALatinWordAreLedByTheMark) {
    const std::string mark = "\u200F";
    const std::map<std::string, std::string> templates = {
        {"DNS upstream: {0} \u2192 {1}", "DNS \u05D1\u05DE\u05E2\u05DC\u05D4: {0} \u2190 {1}"},
        {"{0} PresharedKey is wrong", "{0}: PresharedKey \u05E9\u05D2\u05D5\u05D9"},
        {"{0} (process {1}) holds it", "{0} (\u05EA\u05D4\u05DC\u05D9\u05DA {1}) \u05DE\u05D7\u05D6\u05D9\u05E7"},
        {"one {{0} rule} other {{0} rules}",
         "one {MTU \u05DB\u05DC\u05DC} other {{0} \u05DB\u05DC\u05DC\u05D9\u05DD}"},
    };
    const LoadedLanguageCatalog::StringMap strings = {
        {"Protocol", "DNS \u05E2\u05DC HTTPS"},
        {"Name", "WireGuard"},
        {"Shield", "\u05DE\u05D2\u05DF DNS"},
    };
    // The same entries are loaded twice, so the direction flag alone accounts for the difference
    // between the two catalogs.
    const LoadedLanguageCatalog rightToLeft(strings, templates, true);
    const LoadedLanguageCatalog leftToRight(strings, templates, false);
    struct Case {
        std::string en, rightToLeft;
    };
    const Case cases[] = {
        {"Protocol", mark + "DNS \u05E2\u05DC HTTPS"},
        {"Name", "WireGuard"},
        {"Shield", "\u05DE\u05D2\u05DF DNS"},
        {"DNS upstream: a \u2192 b", mark + "DNS \u05D1\u05DE\u05E2\u05DC\u05D4: " + lookupIsolated("a") +
                                         " \u2190 " + lookupIsolated("b")},
        {"x.conf PresharedKey is wrong",
         mark + lookupIsolated("x.conf") + ": PresharedKey \u05E9\u05D2\u05D5\u05D9"},
        // A Latin value at the start: a layout that does not know isolates (a selectable
        // label's text document) would take its direction; a figure leaves it to the words.
        {"zembdns-cli (process 42) holds it", mark + lookupIsolated("zembdns-cli") + " (\u05EA\u05D4\u05DC\u05D9\u05DA " +
                                                  lookupIsolated("42") + ") \u05DE\u05D7\u05D6\u05D9\u05E7"},
        {"7 (process 42) holds it", lookupIsolated("7") + " (\u05EA\u05D4\u05DC\u05D9\u05DA " + lookupIsolated("42") +
                                        ") \u05DE\u05D7\u05D6\u05D9\u05E7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(rightToLeft.lookup(std::nullopt, c.en), c.rightToLeft);
        // The left-to-right text is the same one without its leading mark, so one expected column
        // serves both catalogs.
        std::string plain = c.rightToLeft;
        if (plain.starts_with(mark))
            plain.erase(0, mark.size());
        EXPECT_EQ(leftToRight.lookup(std::nullopt, c.en), plain);
    }
    const auto* forms = rightToLeft.pluralForms("one {{0} rule} other {{0} rules}");
    ASSERT_NE(forms, nullptr);
    // The "one" form opens with a Latin word and carries the mark. The "other" form opens with
    // {0}, whose value is not known yet, so it comes back unmarked and unfilled.
    EXPECT_EQ(ZembPluralRules::select(*forms, "one"), mark + "MTU \u05DB\u05DC\u05DC");
    EXPECT_EQ(ZembPluralRules::select(*forms, "other"), "{0} \u05DB\u05DC\u05DC\u05D9\u05DD");
}

}  // namespace
