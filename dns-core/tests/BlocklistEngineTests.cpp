/*
 * Checks the blocklist engine from the outside: rules go in as categories, custom lists and parsed
 * remote lists, and the tests compare the verdicts and rule counts that come out. Most tests are
 * tables of cases, each building a fresh engine through makeEngine. The tests on replacing lists
 * and configuration keep one engine instead and depend on the order of their calls. The last test
 * lets several threads ask for verdicts while the main thread changes the rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "dns-core/rules/BlocklistEngine.hpp"

using Category = BlocklistCategory;
using Source = BlocklistMatchSource;
using Decision = BlocklistDecision;

// GoogleTest finds this by argument-dependent lookup, so it stands in the namespace of
// BlocklistDecision and not in the unnamed one below. The texts are indexed by the numeric value
// of the kind and must keep the order of that enumeration.
void PrintTo(const BlocklistDecision& decision, std::ostream* out) {
    static const char* kinds[] = {"allowlisted", "blocked", "allowed"};
    *out << kinds[static_cast<int>(decision.kind())] << "(\"" << decision.rule() << "\"";
    if (decision.source())
        *out << ", " << decision.source()->localizedLabel(ZembLanguage::en);
    *out << ")";
}

namespace {

// The cases are held in one local so that begin and end belong to the same container.
const std::set<Category> allCategories = [] {
    auto all = Category::allCases();
    return std::set<Category>(all.begin(), all.end());
}();

// The text is the raw list body; makeEngine parses it, so these cases exercise the parser together
// with the engine.
struct RemoteList {
    std::string id;
    std::string name;
    std::string text;
};

// Cases name only the fields they need. An empty setup gives an engine without rules, whose count
// is 0.
struct EngineSetup {
    std::set<Category> categories;
    std::vector<std::string> customBlocklist;
    std::vector<std::string> customAllowlist;
    std::vector<RemoteList> remoteLists;  // installed in this order
};

// Remote lists go in after construction, one by one in vector order, because that order decides
// which list a verdict names when several block the same name.
std::unique_ptr<BlocklistEngine> makeEngine(const EngineSetup& setup) {
    auto engine =
        std::make_unique<BlocklistEngine>(setup.categories, setup.customBlocklist, setup.customAllowlist);
    for (const RemoteList& list : setup.remoteLists)
        engine->setRemoteList(list.id, list.name, BlocklistEngine::parseRules(list.text));
    return engine;
}

}  // namespace

// The expected sizes add up to the total checked at the end: 35 + 33 + 24 + 20 + 22 + 20 = 154.
// Adding or removing a built-in name means changing its size here, that total, and the literal
// counts in the tests below.
TEST(BlocklistEngine, BuiltInListsHaveTheirSizesAndNoDuplicates) {
    struct Case {
        Category category;
        std::size_t size;
    };
    const std::vector<Case> cases = {{Category::ads, 35},       {Category::trackers, 33},
                                     {Category::telemetry, 24}, {Category::social, 20},
                                     {Category::malware, 22},   {Category::cryptoMiners, 20}};
    // One set for all the categories, so a name listed in two of them fails just like a repeat
    // within one.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> testNames;
    for (const Case& c : cases) {
        EXPECT_EQ(BlocklistEngine::builtInCount(c.category), static_cast<std::int64_t>(c.size));
        ASSERT_EQ(BlocklistEngine::builtInDomains(c.category).size(), c.size);
        for (std::string_view name : BlocklistEngine::builtInDomains(c.category)) {
            EXPECT_TRUE(BlocklistEngine::isValidDomain(name)) << name;
            // Names are normalized before they are looked up, so a built-in entry must already be
            // in normalized form or it could not match.
            EXPECT_EQ(BlocklistEngine::normalizeDomain(name), name);
            EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
            if (name.ends_with(".test") || name.ends_with(".testcategory.com"))
                testNames.push_back(name);
        }
    }
    EXPECT_EQ(seen.size(), 154u);
    // Names ending in .test or .testcategory.com give a predictable block to try;
    // "malware.testcategory.com" is used that way below.
    EXPECT_EQ(testNames.size(), 8u);
    // The security audit probes an ad server under this name.
    EXPECT_EQ(makeEngine({.categories = {Category::ads}})->evaluate("pagead2.googlesyndication.com"),
              Decision::blocked("googlesyndication.com", Source::category(Category::ads)));
}

TEST(BlocklistEngine, CountsActiveRules) {
    struct Case {
        EngineSetup setup;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{.categories = {Category::ads}}, 35},
        {{.categories = {Category::trackers}}, 33},
        {{.categories = allCategories}, 154},
        // Custom lists: ignored lines are not counted; the allow list adds to the sets.
        {{.customBlocklist = {"a.example", "=b.example", "@@||c.example^", "@@=d.example", "! x", "bad"},
          .customAllowlist = {"e.example", "=f.example", "junk"}},
         6},
        // A name in several sources counts once per source.
        {{.categories = {Category::ads},
          .customBlocklist = {"doubleclick.net"},
          .remoteLists = {{"L1", "one", "doubleclick.net\n0.0.0.0 x.example y.example\n! c"}}},
         35 + 1 + 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeEngine(c.setup)->totalActiveRuleCount(), c.expected);
    // The static count of a category must agree with an engine that has only that category
    // enabled.
    for (Category category : Category::allCases())
        EXPECT_EQ(BlocklistEngine::builtInCount(category),
                  makeEngine({.categories = {category}})->totalActiveRuleCount());
}

// The cases together fix this order: custom allow, remote allow, custom block, remote block,
// category. Within the custom rules an exact match comes before a suffix match, and among suffixes
// the longest wins: for "c.b.a.example" with rules "a.example" and "b.a.example", the second is
// reported.
TEST(BlocklistEngine, VerdictsFollowThePrecedence) {
    struct Case {
        const char* what;
        EngineSetup setup;
        std::string domain;
        Decision expected;
    };
    // The reported rule text differs by source. A remote allow keeps its prefix, as in
    // "@@||a.example^", while the same form in the custom block list is reported as the bare name.
    const RemoteList remoteAllow{"R1", "Allow List", "@@||a.example^\n@@=exact.example"};
    const RemoteList remoteBlockOne{"R2", "First", "||z.example^\n=e.z2.example"};
    const RemoteList remoteBlockTwo{"R3", "Second", "0.0.0.0 z.example\n=e.z2.example"};
    const std::vector<Case> cases = {
        {"nothing matches", {.categories = allCategories}, "harmless.example", Decision::allowed()},
        {"empty name", {.categories = allCategories}, "", Decision::allowed()},
        {"only dots", {.categories = allCategories}, "...", Decision::allowed()},
        {"only spaces", {.categories = allCategories}, "   ", Decision::allowed()},
        // Built-in categories: the name and everything below it, longest suffix reported.
        {"category name",
         {.categories = {Category::ads}},
         "doubleclick.net",
         Decision::blocked("doubleclick.net", Source::category(Category::ads))},
        {"below a category name",
         {.categories = {Category::ads}},
         "x.ad.doubleclick.net",
         Decision::blocked("doubleclick.net", Source::category(Category::ads))},
        {"longest category suffix",
         {.categories = allCategories},
         "a.vortex.data.microsoft.com",
         Decision::blocked("vortex.data.microsoft.com", Source::category(Category::telemetry))},
        {"category disabled", {.categories = {Category::trackers}}, "doubleclick.net", Decision::allowed()},
        {"normalized first",
         {.categories = {Category::ads}},
         "  Ad.DoubleClick.NET.  ",
         Decision::blocked("doubleclick.net", Source::category(Category::ads))},
        {"not a label boundary", {.categories = {Category::ads}}, "notdoubleclick.net", Decision::allowed()},
        {"test name",
         {.categories = {Category::malware}},
         "malware.testcategory.com",
         Decision::blocked("malware.testcategory.com", Source::category(Category::malware))},
        // Custom exact versus suffix.
        {"custom exact",
         {.customBlocklist = {"=a.example"}},
         "a.example",
         Decision::blocked("=a.example", Source::customBlocklist())},
        {"custom exact leaves subdomains",
         {.customBlocklist = {"=a.example"}},
         "b.a.example",
         Decision::allowed()},
        {"custom suffix",
         {.customBlocklist = {"a.example"}},
         "b.a.example",
         Decision::blocked("a.example", Source::customBlocklist())},
        {"custom suffix longest",
         {.customBlocklist = {"a.example", "b.a.example"}},
         "c.b.a.example",
         Decision::blocked("b.a.example", Source::customBlocklist())},
        {"custom exact before suffix",
         {.customBlocklist = {"a.example", "=b.a.example"}},
         "b.a.example",
         Decision::blocked("=b.a.example", Source::customBlocklist())},
        // Allows outrank blocks.
        {"custom allow over custom block",
         {.customBlocklist = {"a.example"}, .customAllowlist = {"a.example"}},
         "a.example",
         Decision::allowlisted("a.example")},
        {"custom exact allow",
         {.customBlocklist = {"a.example"}, .customAllowlist = {"=b.a.example"}},
         "b.a.example",
         Decision::allowlisted("=b.a.example")},
        {"custom exact allow is exact",
         {.customBlocklist = {"a.example"}, .customAllowlist = {"=a.example"}},
         "b.a.example",
         Decision::blocked("a.example", Source::customBlocklist())},
        {"allow form in the block list",
         {.customBlocklist = {"a.example", "@@||b.a.example^"}},
         "c.b.a.example",
         Decision::allowlisted("b.a.example")},
        {"custom allow over category",
         {.categories = {Category::ads}, .customAllowlist = {"doubleclick.net"}},
         "ad.doubleclick.net",
         Decision::allowlisted("doubleclick.net")},
        {"custom suffix allow over remote exact allow",
         {.customAllowlist = {"exact.example"}, .remoteLists = {remoteAllow}},
         "exact.example",
         Decision::allowlisted("exact.example")},
        // Remote lists.
        {"remote suffix allow over custom block",
         {.customBlocklist = {"x.a.example"}, .remoteLists = {remoteAllow}},
         "x.a.example",
         Decision::allowlisted("@@||a.example^")},
        {"remote exact allow",
         {.customBlocklist = {"=exact.example"}, .remoteLists = {remoteAllow}},
         "exact.example",
         Decision::allowlisted("@@=exact.example")},
        {"custom block over remote block",
         {.customBlocklist = {"z.example"}, .remoteLists = {remoteBlockOne}},
         "z.example",
         Decision::blocked("z.example", Source::customBlocklist())},
        {"remote suffix block",
         {.categories = allCategories, .remoteLists = {remoteBlockOne}},
         "q.z.example",
         Decision::blocked("z.example", Source::remoteList("First"))},
        {"remote exact block",
         {.remoteLists = {remoteBlockOne}},
         "e.z2.example",
         Decision::blocked("=e.z2.example", Source::remoteList("First"))},
        {"remote exact block is exact",
         {.remoteLists = {remoteBlockOne}},
         "x.e.z2.example",
         Decision::allowed()},
        {"remote block over category",
         {.categories = {Category::ads}, .remoteLists = {{"R4", "Ads", "doubleclick.net"}}},
         "doubleclick.net",
         Decision::blocked("doubleclick.net", Source::remoteList("Ads"))},
        {"earliest list reported",
         {.remoteLists = {remoteBlockOne, remoteBlockTwo}},
         "z.example",
         Decision::blocked("z.example", Source::remoteList("First"))},
        {"earliest list reported, other order",
         {.remoteLists = {remoteBlockTwo, remoteBlockOne}},
         "e.z2.example",
         Decision::blocked("=e.z2.example", Source::remoteList("Second"))},
        {"remote allow in any list outranks every block",
         {.remoteLists = {remoteBlockOne, {"R5", "Late", "@@||q.z.example^"}}},
         "q.z.example",
         Decision::allowlisted("@@||q.z.example^")},
        // Odd names never crash and get the verdict of their suffixes.
        {"long name",
         {.customBlocklist = {"a.example"}},
         std::string(300, 'x') + ".a.example",
         Decision::blocked("a.example", Source::customBlocklist())},
        {"dotted run",
         {.customBlocklist = {"a.example"}},
         "x....a.example",
         Decision::blocked("a.example", Source::customBlocklist())},
        {"single label", {.customBlocklist = {"a.example"}}, "example", Decision::allowed()},
    };
    // The label is printed on failure because the two decisions alone do not tell which setup was
    // tried.
    for (const Case& c : cases)
        EXPECT_EQ(makeEngine(c.setup)->evaluate(c.domain), c.expected) << c.what;
}

// One engine goes through the whole sequence, so each step builds on the lists left by the one
// before. Both lists block z.example, and the name in the verdict shows which of them currently
// comes first.
TEST(BlocklistEngine, RemoteListsInstallReplaceAndRemove) {
    BlocklistEngine engine({Category::ads}, {}, {});
    engine.setRemoteList("R1", "First", BlocklistEngine::parseRules("z.example\n=y.example"));
    engine.setRemoteList("R2", "Second", BlocklistEngine::parseRules("z.example"));
    // 35 built-in ad names, two rules from R1 and one from R2; z.example counts in both lists.
    EXPECT_EQ(engine.totalActiveRuleCount(), 35 + 2 + 1);
    EXPECT_EQ(engine.evaluate("z.example"), Decision::blocked("z.example", Source::remoteList("First")));

    // Installed again: it moves to the end of the order, under its new name.
    engine.setRemoteList("R1", "First again", BlocklistEngine::parseRules("z.example"));
    EXPECT_EQ(engine.evaluate("z.example"), Decision::blocked("z.example", Source::remoteList("Second")));
    // R1 now has one rule instead of two: installing under a known id replaces the old rules and
    // does not merge with them, so y.example is gone.
    EXPECT_EQ(engine.totalActiveRuleCount(), 35 + 1 + 1);

    // A list without rules is a removal.
    engine.setRemoteList("R2", "Second", BlocklistEngine::parseRules("! only a comment"));
    EXPECT_EQ(engine.evaluate("z.example"),
              Decision::blocked("z.example", Source::remoteList("First again")));
    EXPECT_EQ(engine.totalActiveRuleCount(), 35 + 1);

    // Removing an id that was never installed changes nothing and does not throw.
    engine.removeRemoteList("unknown");
    EXPECT_EQ(engine.totalActiveRuleCount(), 35 + 1);
    engine.removeRemoteList("R1");
    EXPECT_EQ(engine.evaluate("z.example"), Decision::allowed());
    EXPECT_EQ(engine.totalActiveRuleCount(), 35);
}

// An update replaces the categories and both custom lists as a whole, while remote lists stay
// installed until they are removed by id.
TEST(BlocklistEngine, UpdatingTheConfigurationKeepsRemoteLists) {
    BlocklistEngine engine({Category::ads}, {"mine.example"}, {});
    engine.setRemoteList("R1", "Remote", BlocklistEngine::parseRules("remote.example"));
    engine.updateConfiguration({Category::trackers}, {"=other.example"}, {"remote.example"});
    EXPECT_EQ(engine.evaluate("doubleclick.net"), Decision::allowed());
    EXPECT_EQ(engine.evaluate("hotjar.com"),
              Decision::blocked("hotjar.com", Source::category(Category::trackers)));
    EXPECT_EQ(engine.evaluate("mine.example"), Decision::allowed());
    EXPECT_EQ(engine.evaluate("other.example"),
              Decision::blocked("=other.example", Source::customBlocklist()));
    EXPECT_EQ(engine.evaluate("remote.example"), Decision::allowlisted("remote.example"));
    // 33 tracker names, one custom block, one custom allow and one remote rule. The allowed name
    // still counts in the remote list, although its block is outranked.
    EXPECT_EQ(engine.totalActiveRuleCount(), 33 + 1 + 1 + 1);
    // With the allow entry gone the remote block shows again, which proves that the list had been
    // outranked and not dropped.
    engine.updateConfiguration({}, {}, {});
    EXPECT_EQ(engine.evaluate("remote.example"),
              Decision::blocked("remote.example", Source::remoteList("Remote")));
}

// The name itself comes first, then what follows each dot, so the longest suffix is met first. An
// empty name has no suffixes. For "a..b" the empty label yields ".b", and the walk still goes on
// to "b".
TEST(BlocklistEngine, DomainSuffixes) {
    struct Case {
        std::string name;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a.b.example", {"a.b.example", "b.example", "example"}},
        {"example", {"example"}},
        {"", {}},
        {"a..b", {"a..b", ".b", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlocklistEngine::domainSuffixes(c.name), c.expected) << c.name;
}

// Verdicts from many threads while the owner replaces lists and configuration: every
// verdict is one that some consistent state gives (run under the sanitizers too).
TEST(BlocklistEngine, VerdictsWhileUpdating) {
    // The ads category is part of every configuration set below, so x.doubleclick.net has to be
    // blocked at every moment. The name a.remote.example may be blocked or allowed, depending on
    // whether the list is installed just then.
    BlocklistEngine engine({Category::ads}, {"custom.example"}, {});
    std::atomic<bool> stop = false;
    // The readers only count surprises; the test judges the count once they have finished.
    std::atomic<int> unexpected = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // The lambda holds references to the locals above, so the threads must be joined before
        // this function ends. An assertion that returns early must not be put in between:
        // destroying a joinable std::thread terminates the program.
        readers.emplace_back([&] {
            while (!stop) {
                if (!engine.evaluate("x.doubleclick.net").isBlocked())
                    ++unexpected;
                // Asked once and kept, because a second call could already see another state and
                // make a correct pair of answers look wrong.
                Decision remote = engine.evaluate("a.remote.example");
                if (remote != Decision::allowed() &&
                    remote != Decision::blocked("remote.example", Source::remoteList("Remote")))
                    ++unexpected;
            }
        });
    }
    // Each round installs and removes the list, with a configuration change after each step. The
    // allow entry a.example is no suffix of either name the readers ask for, so it adds no third
    // verdict.
    for (int round = 0; round < 200; ++round) {
        engine.setRemoteList("R", "Remote", BlocklistEngine::parseRules("remote.example\nother.example"));
        engine.updateConfiguration({Category::ads, Category::trackers}, {"custom.example"}, {});
        engine.removeRemoteList("R");
        engine.updateConfiguration({Category::ads}, {}, {"a.example"});
    }
    // Must come before the joins, or the readers would loop forever and join would not return.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(unexpected, 0);
}
