// Kept changes made onto a configuration another program changed meanwhile: only what the
// user changed, entry by entry, and nothing made over another program's own change.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dns-core/config/DNSConfigMerge.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"

void PrintTo(const ZembDNSConfig& config, std::ostream* out) {
    *out << nlohmann::json(config).dump();
}

namespace {

using Outcome = DNSConfigKeptChange::Outcome;
using Edit = std::function<void(ZembDNSConfig&)>;

const std::string printerID = "0A000000-0000-4000-8000-000000000001";
const std::string nasID = "0A000000-0000-4000-8000-000000000002";
const std::string homeID = "0B000000-0000-4000-8000-000000000001";
const std::string travelID = "0B000000-0000-4000-8000-000000000002";

DNSRewriteRule rule(const std::string& pattern, const std::string& address, const std::string& id) {
    return DNSRewriteRule::make(pattern, address, "", true, id);
}

DNSRewriteRule& ruleWithID(ZembDNSConfig& config, const std::string& id) {
    for (DNSRewriteRule& rule : config.localRewrites)
        if (rule.id == id)
            return rule;
    throw std::logic_error("no rule " + id);
}

void removeRule(ZembDNSConfig& config, const std::string& id) {
    std::erase_if(config.localRewrites, [&](const DNSRewriteRule& rule) { return rule.id == id; });
}

// As `zembdns-cli rewrite add` does it: the name's rule goes, a new one comes first.
void cliAdd(ZembDNSConfig& config, const std::string& pattern, const std::string& address) {
    std::erase_if(config.localRewrites, [&](const DNSRewriteRule& r) { return r.domainPattern == pattern; });
    config.localRewrites.insert(config.localRewrites.begin(), DNSRewriteRule::make(pattern, address));
}

ZembDNSConfig baseConfig() {
    ZembDNSConfig config;
    config.localRewrites = {rule("printer.lan", "10.0.0.5", printerID), rule("nas.lan", "10.0.0.9", nasID)};
    config.wireGuardConfigs = {WireGuardConfig::make(homeID, "Home", {}, {}),
                               WireGuardConfig::make(travelID, "Travel", {}, {})};
    config.selectedWireGuardConfigID = homeID;
    config.customBlocklist = {"ads.example"};
    return config;
}

std::vector<std::pair<Outcome, std::string>> shown(const std::vector<DNSConfigKeptChange>& changes) {
    std::vector<std::pair<Outcome, std::string>> lines;
    for (const DNSConfigKeptChange& change : changes)
        lines.emplace_back(change.outcome, change.localizedText(ZembLanguage::en));
    return lines;
}

void expectOneRuleANameAndUniqueIDs(const ZembDNSConfig& config) {
    std::set<std::string> ids;
    std::set<std::string> names;
    for (const DNSRewriteRule& rule : config.localRewrites) {
        EXPECT_TRUE(ids.insert(rule.id).second) << "two rules with id " << rule.id;
        EXPECT_TRUE(names.insert(DNSRewriteEngine::normalForm(rule.domainPattern)).second)
            << "two rules for " << rule.domainPattern;
    }
}

}  // namespace

TEST(DNSConfigMerge, MakesTheUsersChangesEntryByEntryAndLeavesAnotherProgramsStanding) {
    struct Case {
        const char* what;
        Edit mine;      // base → what the user wanted
        Edit theirs;    // base → what another program wrote meanwhile
        Edit expected;  // theirs → after the merge
        std::vector<std::pair<Outcome, std::string>> changes;
    };
    const auto none = [](ZembDNSConfig&) {};
    const Edit printerTo6 = [](ZembDNSConfig& c) { ruleWithID(c, printerID).targetIP = "10.0.0.6"; };
    const std::string printerNotMade =
        "Not applied: Rewrite printer.lan → 10.0.0.6; another program set 10.0.0.7 instead";
    const Case cases[] = {
        {"the same value, the same change",
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; },
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; },
         none,
         {{Outcome::alreadyMade, "Setting cacheMaxEntries → 1000"}}},
        {"the same value, another change",
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; },
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 2000; },
         none,
         {{Outcome::overtaken,
           "Not applied: Setting cacheMaxEntries → 1000; another program set 2000 instead"}}},
        {"an entry edited, another value changed",
         printerTo6,
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 2000; },
         printerTo6,
         {{Outcome::made, "Rewrite printer.lan → 10.0.0.6"}}},
        {"the same entry edited on both sides",
         printerTo6,
         [](ZembDNSConfig& c) { ruleWithID(c, printerID).targetIP = "10.0.0.7"; },
         none,
         {{Outcome::overtaken, printerNotMade}}},
        {"the entry replaced by the command-line tool (a new id, the same name)",
         printerTo6,
         [](ZembDNSConfig& c) { cliAdd(c, "printer.lan", "10.0.0.7"); },
         none,
         {{Outcome::overtaken, printerNotMade}}},
        {"the entry removed by another program",
         printerTo6,
         [](ZembDNSConfig& c) { removeRule(c, printerID); },
         none,
         {{Outcome::overtaken, "Not applied: Rewrite printer.lan → 10.0.0.6; another program removed it"}}},
        {"a value never touched: the WireGuard selection another program cleared",
         [](ZembDNSConfig& c) { c.shieldEnabled = false; },
         [](ZembDNSConfig& c) { c.selectedWireGuardConfigID.reset(); },
         [](ZembDNSConfig& c) { c.shieldEnabled = false; },
         {{Outcome::made, "Shield off"}}},
        {"a rule renamed onto a name another program added",
         [](ZembDNSConfig& c) { ruleWithID(c, nasID).domainPattern = "files.lan"; },
         [](ZembDNSConfig& c) { cliAdd(c, "files.lan", "10.0.0.8"); },
         none,
         {{Outcome::overtaken,
           "Not applied: Rewrite files.lan → 10.0.0.9; another program set 10.0.0.8 instead"}}},
        {"a new rule for a name another program added too",
         [](ZembDNSConfig& c) { c.localRewrites.push_back(DNSRewriteRule::make("tv.lan", "10.0.0.3")); },
         [](ZembDNSConfig& c) { cliAdd(c, "tv.lan", "10.0.0.4"); },
         none,
         {{Outcome::overtaken,
           "Not applied: Rewrite tv.lan → 10.0.0.3; another program set 10.0.0.4 instead"}}},
        {"a rule the user replaced under a new id",
         [](ZembDNSConfig& c) {
             removeRule(c, nasID);
             c.localRewrites.push_back(rule("nas.lan", "10.0.0.10", "0A000000-0000-4000-8000-000000000003"));
         },
         none,
         [](ZembDNSConfig& c) {
             removeRule(c, nasID);
             c.localRewrites.push_back(rule("nas.lan", "10.0.0.10", "0A000000-0000-4000-8000-000000000003"));
         },
         {{Outcome::made, "Rewrite nas.lan → 10.0.0.10"}}},
        {"a rule replaced under new ids by the application and by the command-line tool",
         [](ZembDNSConfig& c) { cliAdd(c, "printer.lan", "10.0.0.6"); },
         [](ZembDNSConfig& c) { cliAdd(c, "printer.lan", "10.0.0.7"); },
         none,
         {{Outcome::overtaken, printerNotMade}}},
        {"removed on both sides",
         [](ZembDNSConfig& c) { removeRule(c, nasID); },
         [](ZembDNSConfig& c) { removeRule(c, nasID); },
         none,
         {{Outcome::alreadyMade, "Rewrite nas.lan removed"}}},
        {"a profile selected that another program removed",
         [](ZembDNSConfig& c) { c.selectedWireGuardConfigID = travelID; },
         [](ZembDNSConfig& c) {
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == travelID; });
         },
         none,
         {{Outcome::overtaken,
           "Not applied: Setting selectedWireGuardConfigID → Travel; another program set Home "
           "instead"}}},
        {"lines added and removed, another program's line kept",
         [](ZembDNSConfig& c) { c.customBlocklist = {"tracker.example"}; },
         [](ZembDNSConfig& c) { c.customBlocklist.push_back("theirs.example"); },
         [](ZembDNSConfig& c) {
             c.customBlocklist = {"theirs.example", "tracker.example"};
         },
         {{Outcome::made, "customBlocklist: ads.example removed"},
          {Outcome::made, "customBlocklist: tracker.example added"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZembDNSConfig base = baseConfig();
        ZembDNSConfig mine = base;
        c.mine(mine);
        ZembDNSConfig theirs = base;
        c.theirs(theirs);
        ZembDNSConfig expected = theirs;
        c.expected(expected);

        const std::optional<DNSConfigMerge> merge = DNSConfigMerge::of(base, mine, theirs);
        ASSERT_TRUE(merge);
        EXPECT_EQ(merge->merged, expected);
        EXPECT_EQ(shown(merge->changes), c.changes);
        expectOneRuleANameAndUniqueIDs(merge->merged);
        const std::optional<DNSConfigMerge> again = DNSConfigMerge::of(base, mine, merge->merged);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->merged, merge->merged) << "made twice, the same";
    }
}
