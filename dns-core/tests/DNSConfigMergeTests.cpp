// Kept changes made onto a configuration another program changed meanwhile: only what the
// user changed, entry by entry, and nothing made over another program's own change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dns-core/config/DNSConfigMerge.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"

// GoogleTest finds this printer through argument-dependent lookup, so it has to stay outside the
// unnamed namespace below. With it, a failed comparison of two configurations prints both as JSON.
void PrintTo(const ZembDNSConfig& config, std::ostream* out) {
    *out << nlohmann::json(config).dump();
}

namespace {

using Outcome = DNSConfigKeptChange::Outcome;
using Edit = std::function<void(ZembDNSConfig&)>;

// The ids are fixed so that a rule or profile written out in an expected result compares equal to
// the one an edit made. The rules of baseConfig() hold the first two; newNasID is for rules that a
// case adds itself.
const std::string printerID = "0A000000-0000-4000-8000-000000000001";
const std::string nasID = "0A000000-0000-4000-8000-000000000002";
const std::string homeID = "0B000000-0000-4000-8000-000000000001";
const std::string travelID = "0B000000-0000-4000-8000-000000000002";
const std::string newNasID = "0A000000-0000-4000-8000-000000000004";
const std::string adsID = "0C000000-0000-4000-8000-000000000001";

// Takes the id from the caller, so two calls with the same arguments can stand for one rule in an
// edit and in its expected result. cliAdd() passes no id, which is why its rules can't be written
// out that way.
DNSRewriteRule rule(const std::string& pattern, const std::string& address, const std::string& id) {
    return DNSRewriteRule::make(pattern, address, "", true, id);
}

// Returns a reference into the configuration, so assigning to a field edits the rule in place.
// Adding or removing rules can invalidate it, so use it at once. An absent id throws, which fails
// the test instead of letting an edit silently do nothing.
DNSRewriteRule& ruleWithID(ZembDNSConfig& config, const std::string& id) {
    for (DNSRewriteRule& rule : config.localRewrites)
        if (rule.id == id)
            return rule;
    throw std::logic_error("no rule " + id);
}

// Unlike ruleWithID(), an id that isn't there is no error: the rules stay as they were.
void removeRule(ZembDNSConfig& config, const std::string& id) {
    std::erase_if(config.localRewrites, [&](const DNSRewriteRule& rule) { return rule.id == id; });
}

// As `zembdns-cli rewrite add` does it: the name's rule goes, a new one comes first.
void cliAdd(ZembDNSConfig& config, const std::string& pattern, const std::string& address) {
    // Compares the name as it is spelled and drops each rule that has it, so one rule is left for
    // that spelling after the insert below.
    std::erase_if(config.localRewrites, [&](const DNSRewriteRule& r) { return r.domainPattern == pattern; });
    // The new rule goes to the front, whatever place the old one had. Cases that expect a change
    // to such a rule therefore address it with front() or begin().
    config.localRewrites.insert(config.localRewrites.begin(), DNSRewriteRule::make(pattern, address));
}

ZembDNSConfig baseConfig() {
    ZembDNSConfig config;
    config.localRewrites = {rule("printer.lan", "10.0.0.5", printerID), rule("nas.lan", "10.0.0.9", nasID)};
    config.wireGuardConfigs = {WireGuardConfig::make(homeID, "Home", {}, {}),
                               WireGuardConfig::make(travelID, "Travel", {}, {})};
    // A profile is selected from the start, so cases can clear the selection, move it to Travel or
    // delete the profile it points to.
    config.selectedWireGuardConfigID = homeID;
    config.customBlocklist = {"ads.example"};
    config.remoteSubscriptions = {
        {.id = adsID,
         .name = "Ads",
         .urlString = "https://lists.example/ads.txt",
         .isEnabled = true,
         .ruleCount = 10,
         .lastUpdated = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)),
         .lastError = std::nullopt}};
    return config;
}

// at() throws on an empty list, so an edit that clears the subscriptions can't be followed by one
// that goes through here.
RemoteBlocklistSubscription& ads(ZembDNSConfig& config) {
    return config.remoteSubscriptions.at(0);
}

// What a download of the list writes into it, as the application's refresh at start does.
Edit refreshed(std::int64_t rules, std::optional<std::string> error = std::nullopt) {
    // Captures by value because the edit runs long after this call has returned. The time is
    // derived from the count: refreshed(1234) writes 1'800'001'234 seconds, later than the
    // 1'700'000'000 of baseConfig(), and refreshed(20) writes another time again. Two refreshes
    // with different counts thus differ in both fields. Without an error argument an earlier error
    // is cleared.
    return [rules, error](ZembDNSConfig& c) {
        ads(c).ruleCount = rules;
        ads(c).lastUpdated = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000 + rules));
        ads(c).lastError = error;
    };
}

// Runs the edits in the order given, the second on the result of the first. Neither may be empty,
// since calling an empty std::function throws.
Edit both(Edit first, Edit second) {
    return [first, second](ZembDNSConfig& c) {
        first(c);
        second(c);
    };
}

// Reduces each change to its outcome and English sentence, keeping the order. A case therefore
// checks the sequence of the reports as well as their wording.
std::vector<std::pair<Outcome, std::string>> shown(const std::vector<DNSConfigKeptChange>& changes) {
    std::vector<std::pair<Outcome, std::string>> lines;
    for (const DNSConfigKeptChange& change : changes)
        lines.emplace_back(change.outcome, change.localizedText(ZembLanguage::en));
    return lines;
}

// insert() reports false in its second member when the value was already there. Names are compared
// in the engine's normal form, so two spellings with one normal form count as a duplicate too. The
// checks are EXPECTs, so one run lists each duplicate.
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
    // One row of the table. The expected edit is applied to a copy of the other program's
    // configuration, not to the base, so a row states just what the merge adds to theirs. An
    // omitted base stays an empty function, which the loop tests for.
    struct Case {
        const char* what;
        Edit mine;      // base → what the user wanted
        Edit theirs;    // base → what another program wrote meanwhile
        Edit expected;  // theirs → after the merge
        std::vector<std::pair<Outcome, std::string>> changes;
        Edit base = {};  // the configuration both started from, when not baseConfig()
    };
    // As theirs, it means that no other program wrote anything; as expected, that the merge leaves
    // their configuration exactly as it was.
    const auto none = [](ZembDNSConfig&) {};
    // Used both as the user's edit and as the expected one, where the change should arrive in
    // their configuration unaltered.
    const Edit printerTo6 = [](ZembDNSConfig& c) { ruleWithID(c, printerID).targetIP = "10.0.0.6"; };
    const std::string printerNotMade =
        "Not applied: Rewrite printer.lan → 10.0.0.6; another program set 10.0.0.7 instead";
    // The changes of a row are compared in order, and that order need not be the order of the
    // edits: the Wi-Fi row edits two Wi-Fi rules before the remote list, yet expects the list's
    // line first.
    const Case cases[] = {
        {"the same value, the same change",
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; },
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; },
         none,
         {{Outcome::alreadyMade, "Cache size → 1000"}}},
        {"the same value, another change",
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; },
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 2000; },
         none,
         {{Outcome::overtaken, "Not applied: Cache size → 1000; another program set 2000 instead"}}},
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
             // The id changes but the name stays. The row expects one line, nas.lan with its new
             // address, rather than a removal and an addition.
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
             // Their selection is still Home, so only the list of profiles changed on their side.
             // Taking over the user's selection would point at a profile that is gone.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == travelID; });
         },
         none,
         {{Outcome::overtaken, "Not applied: WireGuard profile → Travel; another program removed it"}}},
        {"lines added and removed, another program's line kept",
         [](ZembDNSConfig& c) { c.customBlocklist = {"tracker.example"}; },
         [](ZembDNSConfig& c) { c.customBlocklist.push_back("theirs.example"); },
         [](ZembDNSConfig& c) {
             // Their list is ads.example, theirs.example. Removing the first and appending the
             // user's new line gives theirs.example, tracker.example, so a merged addition goes
             // after their lines.
             c.customBlocklist = {"theirs.example", "tracker.example"};
         },
         {{Outcome::made, "Blocklist entry ads.example removed"},
          {Outcome::made, "Blocklist entry tracker.example added"}}},
        {"a line the other program's file holds twice, removed",
         [](ZembDNSConfig& c) { c.customBlocklist.clear(); },
         [](ZembDNSConfig& c) {
             // The user's base held the line once and theirs holds it twice. Both copies have to
             // go, since one left behind would still block the name, and the removal is reported
             // once.
             c.customBlocklist = {"ads.example", "theirs.example", "ads.example"};
         },
         [](ZembDNSConfig& c) { c.customBlocklist = {"theirs.example"}; },
         {{Outcome::made, "Blocklist entry ads.example removed"}}},
        {"a rule the other program's file holds twice, removed",
         [](ZembDNSConfig& c) { removeRule(c, nasID); },
         [](ZembDNSConfig& c) { c.localRewrites.push_back(rule("nas.lan", "10.0.0.9", newNasID)); },
         [](ZembDNSConfig& c) { c.localRewrites = {rule("printer.lan", "10.0.0.5", printerID)}; },
         {{Outcome::made, "Rewrite nas.lan removed"}}},
        // The application's refresh of the list rewrites its count, time and error: no
        // one's change, on either side.
        {"a remote list removed, refreshed since",
         [](ZembDNSConfig& c) { c.remoteSubscriptions.clear(); },
         refreshed(1234),
         [](ZembDNSConfig& c) { c.remoteSubscriptions.clear(); },
         {{Outcome::made, "Remote list Ads removed"}}},
        {"a remote list switched off, refreshed since with an error",
         [](ZembDNSConfig& c) { ads(c).isEnabled = false; },
         refreshed(1234, "timed out"),
         [](ZembDNSConfig& c) { ads(c).isEnabled = false; },
         {{Outcome::made, "Remote list Ads switched off"}}},
        {"a remote list renamed after a refresh of the user's own, refreshed again since",
         both(refreshed(20), [](ZembDNSConfig& c) { ads(c).name = "Adverts"; }),
         refreshed(1234),
         [](ZembDNSConfig& c) { ads(c).name = "Adverts"; },
         {{Outcome::made, "Remote list Adverts changed"}}},
        {"only the user's refresh, beside a change of theirs",
         refreshed(20),
         [](ZembDNSConfig& c) { c.shieldEnabled = false; },
         none,
         {}},
        {"a remote list another program really changed",
         [](ZembDNSConfig& c) { ads(c).isEnabled = false; },
         both(refreshed(1234), [](ZembDNSConfig& c) { ads(c).urlString = "https://lists.example/v2.txt"; }),
         none,
         {{Outcome::overtaken, "Not applied: Remote list Ads switched off; another program changed it"}}},
        {"a rename chain: printer.lan takes nas.lan's name, nas.lan becomes nas-old.lan",
         [](ZembDNSConfig& c) {
             // For a moment both rules are called nas.lan. Rules are looked up by id here, so the
             // next line still finds the right one. The merge meets the same overlap: nas.lan is
             // taken in their configuration until the second rename is made, and both are expected
             // to go through.
             ruleWithID(c, printerID).domainPattern = "nas.lan";
             ruleWithID(c, nasID).domainPattern = "nas-old.lan";
         },
         none,
         [](ZembDNSConfig& c) {
             ruleWithID(c, printerID).domainPattern = "nas.lan";
             ruleWithID(c, nasID).domainPattern = "nas-old.lan";
         },
         {{Outcome::made, "Rewrite printer.lan renamed to nas.lan"},
          {Outcome::made, "Rewrite nas.lan renamed to nas-old.lan"}}},
        {"a name freed by a rename and taken by a new rule listed before it",
         [](ZembDNSConfig& c) {
             // The new rule stands before the rule that gives up the name. Going through the list
             // from the front, nas.lan would seem taken when the new rule is reached, although the
             // same set of changes frees it.
             ruleWithID(c, nasID).domainPattern = "nas-old.lan";
             c.localRewrites.insert(c.localRewrites.begin(), rule("nas.lan", "10.0.0.10", newNasID));
         },
         none,
         [](ZembDNSConfig& c) {
             ruleWithID(c, nasID).domainPattern = "nas-old.lan";
             c.localRewrites.insert(c.localRewrites.begin(), rule("nas.lan", "10.0.0.10", newNasID));
         },
         {{Outcome::made, "Rewrite nas.lan → 10.0.0.10"}, {Outcome::made, "Rewrite nas.lan renamed to nas-old.lan"}}},
        {"a custom DoH upstream beside another program's DoT: one choice, theirs stands",
         [](ZembDNSConfig& c) {
             // The user changes the preset and the address, the other program only the protocol,
             // so no field was changed by both. The row still expects a conflict: the upstream
             // counts as one value, and mixing the fields would give a server and protocol that
             // neither side chose.
             c.upstream.preset = DNSUpstreamPreset::custom;
             c.upstream.customDoHURL = "https://doh.example/dns-query";
         },
         [](ZembDNSConfig& c) { c.upstream.protocolMode = DNSProtocolMode::dotTLS; },
         none,
         {{Outcome::overtaken,
           "Not applied: Upstream → doh.example (DoH (POST)); another program set Cloudflare 1.1.1.1 (DoT "
           "(TLS:853)) instead"}}},
        {"the profile another program selected, deleted",
         [](ZembDNSConfig& c) {
             // The user's own selection never moved from Home; it is the other program that
             // selected Travel.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == travelID; });
         },
         [](ZembDNSConfig& c) { c.selectedWireGuardConfigID = travelID; },
         [](ZembDNSConfig& c) {
             // The deletion is made, so their selection can't stand. It falls back to Home, which
             // the user still has selected, and the report doesn't mention that.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == travelID; });
             c.selectedWireGuardConfigID = homeID;
         },
         {{Outcome::made, "WireGuard profile Travel removed"}}},
        {"two rules swap their names, no other program touching them",
         [](ZembDNSConfig& c) {
             // After this line both rules are called nas.lan until the next one runs. Neither name
             // is ever free in a swap, so a merge that made the renames one at a time and refused
             // a taken name would refuse both.
             ruleWithID(c, printerID).domainPattern = "nas.lan";
             ruleWithID(c, nasID).domainPattern = "printer.lan";
         },
         [](ZembDNSConfig& c) { c.cacheMaxEntries = 2000; },
         [](ZembDNSConfig& c) {
             ruleWithID(c, printerID).domainPattern = "nas.lan";
             ruleWithID(c, nasID).domainPattern = "printer.lan";
         },
         {{Outcome::made, "Rewrite printer.lan renamed to nas.lan"},
          {Outcome::made, "Rewrite nas.lan renamed to printer.lan"}}},
        {"a rule the command-line tool added again unchanged (a new id), then edited",
         printerTo6,
         [](ZembDNSConfig& c) { cliAdd(c, "printer.lan", "10.0.0.5"); },
         [](ZembDNSConfig& c) { c.localRewrites.front() = rule("printer.lan", "10.0.0.6", printerID); },
         {{Outcome::made, "Rewrite printer.lan → 10.0.0.6"}}},
        {"a rule the command-line tool added again unchanged (a new id), then removed",
         [](ZembDNSConfig& c) { removeRule(c, printerID); },
         [](ZembDNSConfig& c) { cliAdd(c, "printer.lan", "10.0.0.5"); },
         [](ZembDNSConfig& c) { c.localRewrites.erase(c.localRewrites.begin()); },
         {{Outcome::made, "Rewrite printer.lan removed"}}},
        {"a rule switched off, another renamed, a third's note edited",
         [](ZembDNSConfig& c) {
             // Three changes in one list, each worded by what changed: the switch, the note, or
             // the address of a new rule. The first two keep their ids, the third brings one the
             // base doesn't have.
             ruleWithID(c, printerID).isEnabled = false;
             ruleWithID(c, nasID).note = "the attic";
             c.localRewrites.push_back(rule("tv.lan", "10.0.0.50", newNasID));
         },
         none,
         [](ZembDNSConfig& c) {
             ruleWithID(c, printerID).isEnabled = false;
             ruleWithID(c, nasID).note = "the attic";
             c.localRewrites.push_back(rule("tv.lan", "10.0.0.50", newNasID));
         },
         {{Outcome::made, "Rewrite printer.lan switched off"},
          {Outcome::made, "Rewrite nas.lan: note changed"},
          {Outcome::made, "Rewrite tv.lan → 10.0.0.50"}}},
        {"a Wi-Fi rule switched off, another sent to another profile, a list switched on",
         [](ZembDNSConfig& c) {
             // The indexes rely on the default Wi-Fi rules: the expected texts need *Starbucks* at
             // 0 and *Office* at 3.
             c.wifiRules[0].isEnabled = false;
             // This counts as a change only while the default rule at this index has another
             // profile kind.
             c.wifiRules[3].profileKind = NetworkProfileKind::maxPrivacy;
             // The row's base switches the list off first. Without that the list would already be
             // on, and there would be no change to report.
             ads(c).isEnabled = true;
         },
         none,
         [](ZembDNSConfig& c) {
             c.wifiRules[0].isEnabled = false;
             c.wifiRules[3].profileKind = NetworkProfileKind::maxPrivacy;
             ads(c).isEnabled = true;
         },
         {{Outcome::made, "Remote list Ads switched on"},
          {Outcome::made, "Wi-Fi rule *Starbucks* switched off"},
          {Outcome::made, "Wi-Fi rule *Office* → " +
                              NetworkProfileKind(NetworkProfileKind::maxPrivacy).localizedTitle(ZembLanguage::en)}},
         [](ZembDNSConfig& c) { ads(c).isEnabled = false; }},
        {"a line the file held twice, removed: one change",
         [](ZembDNSConfig& c) { c.customBlocklist.clear(); },
         none,
         [](ZembDNSConfig& c) { c.customBlocklist.clear(); },
         {{Outcome::made, "Blocklist entry ads.example removed"}},
         [](ZembDNSConfig& c) { c.customBlocklist = {"ads.example", "ads.example"}; }},
        // Another port of one DoH server reads as the same server by its host: named by its address.
        {"a DoH server's port changed, its protocol by another program",
         [](ZembDNSConfig& c) { c.upstream.customDoHURL = "https://127.0.0.1:8444/dns-query"; },
         [](ZembDNSConfig& c) { c.upstream.protocolMode = DNSProtocolMode::dohGET; },
         none,
         {{Outcome::overtaken,
           "Not applied: Upstream → https://127.0.0.1:8444/dns-query (DoH (POST)); another program set 127.0.0.1 "
           "(DoH (GET)) instead"}},
         [](ZembDNSConfig& c) {
             // The custom preset is part of the base, so the address is the upstream in use and
             // the user's edit is a change of port alone, from 8443 to 8444. The user's choice is
             // then named by its full address, while the other program's is still named by its
             // host.
             c.upstream.preset = DNSUpstreamPreset::custom;
             c.upstream.customDoHURL = "https://127.0.0.1:8443/dns-query";
         }},
        {"a DoH server's port changed",
         [](ZembDNSConfig& c) { c.upstream.customDoHURL = "https://127.0.0.1:8444/dns-query"; },
         none,
         [](ZembDNSConfig& c) { c.upstream.customDoHURL = "https://127.0.0.1:8444/dns-query"; },
         {{Outcome::made, "Upstream → https://127.0.0.1:8444/dns-query (DoH (POST))"}},
         [](ZembDNSConfig& c) {
             // The same start as in the row above, here with no other program involved, so the new
             // port is taken over and the report again gives the full address.
             c.upstream.preset = DNSUpstreamPreset::custom;
             c.upstream.customDoHURL = "https://127.0.0.1:8443/dns-query";
         }},
        // The user deleted the profile another program chose, and chose another: made.
        {"the user's choice beside deleting the profile another program selected",
         [](ZembDNSConfig& c) {
             // The base has no selection. The user goes from none to Travel and the other program
             // from none to Home, which would be a conflict if the user had not also deleted Home.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == homeID; });
             c.selectedWireGuardConfigID = travelID;
         },
         [](ZembDNSConfig& c) { c.selectedWireGuardConfigID = homeID; },
         [](ZembDNSConfig& c) {
             // With Home gone their selection has nothing to point to, so the user's choice is
             // made instead of being reported as overtaken.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == homeID; });
             c.selectedWireGuardConfigID = travelID;
         },
         {{Outcome::made, "WireGuard profile → Travel"}, {Outcome::made, "WireGuard profile Home removed"}},
         [](ZembDNSConfig& c) { c.selectedWireGuardConfigID.reset(); }},
        // Deleting every profile cleared the selection; the selected one another program
        // changed stays, and stays selected.
        {"the selected profile deleted while another program changed it",
         [](ZembDNSConfig& c) {
             // The user's empty selection follows from deleting every profile; it isn't a choice
             // of its own. Home can't be removed because its port was changed meanwhile, so
             // clearing the selection has to be dropped with it, and no line reports that.
             c.wireGuardConfigs.clear();
             c.selectedWireGuardConfigID.reset();
         },
         [](ZembDNSConfig& c) { c.wireGuardConfigs.front().interface.listenPort = 51821; },
         [](ZembDNSConfig& c) { std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == travelID; }); },
         {{Outcome::overtaken, "Not applied: WireGuard profile Home removed; another program changed it"},
          {Outcome::made, "WireGuard profile Travel removed"}}},
        {"a profile selected that another program removed, the selected one deleted",
         [](ZembDNSConfig& c) {
             // Each side deletes the profile the other one relies on: the user selects Travel,
             // which they removed, and they still select Home, which the user removed.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == homeID; });
             c.selectedWireGuardConfigID = travelID;
         },
         [](ZembDNSConfig& c) {
             // Their selection is left on Home, which is still in their list.
             std::erase_if(c.wireGuardConfigs, [](auto& p) { return p.id == travelID; });
         },
         [](ZembDNSConfig& c) {
             // Home and Travel, less Travel on their side and Home on the user's, leaves no
             // profile. The selection must then be empty, for either id would point to nothing.
             c.wireGuardConfigs.clear();
             c.selectedWireGuardConfigID.reset();
         },
         {{Outcome::overtaken, "Not applied: WireGuard profile → Travel; another program removed it"},
          {Outcome::made, "WireGuard profile Home removed"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZembDNSConfig base = baseConfig();
        // Has to run before the copies below are taken, or the two sides would not start from the
        // same configuration. Calling an empty function would throw, hence the test.
        if (c.base)
            c.base(base);
        // Both sides are separate copies of the base, so neither edit sees the other's result.
        ZembDNSConfig mine = base;
        c.mine(mine);
        ZembDNSConfig theirs = base;
        c.theirs(theirs);
        // Starts from their finished configuration, not from a second run of their edit: cliAdd()
        // gives a rule an id the table can't know, and copying keeps it.
        ZembDNSConfig expected = theirs;
        c.expected(expected);

        // The merge takes the common start, the user's version and the other program's, in this
        // order. ASSERT is needed below because the result is dereferenced right after.
        const std::optional<DNSConfigMerge> merge = DNSConfigMerge::of(base, mine, theirs);
        ASSERT_TRUE(merge);
        EXPECT_EQ(merge->merged, expected);
        EXPECT_EQ(shown(merge->changes), c.changes);
        expectOneRuleANameAndUniqueIDs(merge->merged);
        // The merge's own result now plays the other program's part. The user's changes are
        // already in it or were refused, so a second pass must alter nothing. Only the
        // configurations are compared, as the outcomes may well differ: what was made the first
        // time can be found already made.
        const std::optional<DNSConfigMerge> again = DNSConfigMerge::of(base, mine, merge->merged);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->merged, merge->merged) << "made twice, the same";
    }
}

// The settings name each change as the user knows it, not by config.json's keys; counts in
// the interface language's figures.
TEST(DNSConfigMerge, NamesEachChangeAsTheSettingsDo) {
    using Kind = DNSConfigKeptChange::Kind;
    // The changes are built by hand, so the wording is tested without a merge and a failure here
    // points to localizedText().
    struct Case {
        DNSConfigKeptChange change;
        ZembLanguage language;
        std::string text;
    };
    // Fills in the common case, a change that was made with nothing standing against it. The
    // initializers must follow the order in which the struct declares its fields, which is not the
    // order of the parameters.
    const auto change = [](std::string setting, Kind kind, std::string entry,
                           std::optional<std::string> value, Outcome outcome = Outcome::made,
                           std::optional<std::string> standing = std::nullopt) {
        return DNSConfigKeptChange{.setting = std::move(setting),
                                   .entry = std::move(entry),
                                   .kind = kind,
                                   .value = std::move(value),
                                   .outcome = outcome,
                                   .standing = std::move(standing)};
    };
    // Values go in as raw text and come out as the settings show them: "false" reads Off and a
    // missing value reads None. In German 1000 is grouped as 1.000 and wrapped in the Unicode
    // isolates U+2068 and U+2069, which are part of the expected string; in English it stays as it
    // is.
    const Case cases[] = {
        {change("cacheMaxEntries", Kind::set, "", "1000"), ZembLanguage::en, "Cache size → 1000"},
        {change("cacheMaxEntries", Kind::set, "", "1000"), ZembLanguage::de,
         "Cache-Größe → \u20681.000\u2069"},
        {change("notificationsEnabled", Kind::set, "", "false", Outcome::overtaken, "true"), ZembLanguage::en,
         "Not applied: Notifications → Off; another program set On instead"},
        {change("sinkholeMode", Kind::set, "", "nxdomain"), ZembLanguage::en,
         "Sinkhole mode → " + SinkholeMode(SinkholeMode::nxdomain).localizedTitle(ZembLanguage::en)},
        {change("selectedWireGuardConfigID", Kind::set, "", std::nullopt), ZembLanguage::en,
         "WireGuard profile → None"},
        {change("remoteSubscriptions", Kind::removed, "Ads", std::nullopt), ZembLanguage::en,
         "Remote list Ads removed"},
        {change("wifiRules", Kind::added, "*Guest*", "*Guest*"), ZembLanguage::en,
         "Wi-Fi rule *Guest* added"},
        {change("customAllowlist", Kind::added, "cdn.example", "cdn.example"), ZembLanguage::en,
         "Allowlist entry cdn.example added"},
        {change("mobileConfigExcludedSSIDs", Kind::removed, "Office", std::nullopt), ZembLanguage::en,
         "Excluded network Office removed"},
        {change("enabledCategories", Kind::added, "social", "social"), ZembLanguage::en,
         "Category " + BlocklistCategory(BlocklistCategory::social).localizedTitle(ZembLanguage::en) + " on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.change.localizedText(c.language), c.text);
    }
}

// Random sessions on both sides, each as the application or zembdns-cli makes changes: the
// result reads, holds one rule a name and unique ids, selects a profile that is there,
// removes every copy of a line it reports removed, and is the same made twice.
TEST(DNSConfigMerge, RandomSessionsOnBothSidesKeepTheConfigurationWhole) {
    // The seed is fixed and the C++ standard defines the sequence of mt19937, so a failing round
    // can be found again by its number.
    std::mt19937 random(20261217);
    // Shared by every session of every round, so profiles added on different sides never get the
    // same id by chance.
    int nextID = 0;
    const auto newID = [&] {
        // The fixed part has 24 characters and the padded number 12, which with the closing zero
        // makes 37 of the 40 bytes. The first id ends in 000000000001.
        char id[40];
        std::snprintf(id, sizeof id, "0D000000-0000-4000-8000-%012d", ++nextID);
        return std::string(id);
    };
    // Just four names, so that both sides often touch the same rule or blocklist line.
    const std::vector<std::string> names = {"a.lan", "b.lan", "c.lan", "d.lan"};
    // Gives 0 to size - 1. The size must not be 0, as that would divide by zero, so callers check
    // for an empty list first. The plain remainder is used because the results of the standard
    // distributions may differ between libraries.
    const auto pick = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };
    const auto session = [&](ZembDNSConfig& c) {
        // Makes 0 to 3 changes. With 0 the side stays as the base, so rounds in which one side or
        // neither changed anything occur too.
        for (int step = static_cast<int>(pick(4)); step > 0; --step) {
            const std::string name = names[pick(names.size())];
            // Worked out before the switch, on the rules as they stand at this step.
            const bool nameFree =
                std::none_of(c.localRewrites.begin(), c.localRewrites.end(),
                             [&](const DNSRewriteRule& r) { return r.domainPattern == name; });
            // Draws 0 to 13; the default branch gets just the 13.
            switch (pick(14)) {
                case 0:
                    cliAdd(c, name, "10.0.1." + std::to_string(pick(9)));
                    break;
                case 1:
                    if (!c.localRewrites.empty())
                        c.localRewrites.erase(c.localRewrites.begin() +
                                              static_cast<std::ptrdiff_t>(pick(c.localRewrites.size())));
                    break;
                case 2:
                    // Renames only to a name that no rule has. Otherwise the session itself would
                    // make two rules for one name, and the check after the merge would fail for a
                    // reason that isn't the merge's.
                    if (!c.localRewrites.empty() && nameFree)
                        c.localRewrites[pick(c.localRewrites.size())].domainPattern = name;
                    break;
                case 3:
                    // Uses another range than the added rules do, 10.0.2.x instead of 10.0.1.x, so
                    // an edited address never equals an added one by chance.
                    if (!c.localRewrites.empty())
                        c.localRewrites[pick(c.localRewrites.size())].targetIP =
                            "10.0.2." + std::to_string(pick(9));
                    break;
                case 4:
                    // The title is one of nine and can repeat, while the id can't. Profiles with
                    // the same title must therefore be kept apart by id.
                    c.wireGuardConfigs.push_back(
                        WireGuardConfig::make(newID(), "P" + std::to_string(pick(9)), {}, {}));
                    break;
                case 5:  // as the application deletes one
                    if (!c.wireGuardConfigs.empty()) {
                        c.wireGuardConfigs.erase(
                            c.wireGuardConfigs.begin() +
                            static_cast<std::ptrdiff_t>(pick(c.wireGuardConfigs.size())));
                        // Read after the erase, so front() is a profile that remains. The
                        // selection moves to it even when another profile than the selected one
                        // was deleted, so a deletion can also change the selection.
                        c.selectedWireGuardConfigID = c.wireGuardConfigs.empty()
                                                          ? std::nullopt
                                                          : std::optional(c.wireGuardConfigs.front().id);
                    }
                    break;
                case 6:
                    if (!c.wireGuardConfigs.empty())
                        c.selectedWireGuardConfigID = c.wireGuardConfigs[pick(c.wireGuardConfigs.size())].id;
                    break;
                case 7:
                    // Doesn't look whether the line is there already, so lists with repeated lines
                    // come up, which the check on reported removals needs.
                    c.customBlocklist.push_back(name);
                    break;
                case 8:
                    std::erase(c.customBlocklist, name);
                    break;
                case 9:
                    if (!c.remoteSubscriptions.empty())
                        refreshed(static_cast<std::int64_t>(pick(500)))(c);
                    break;
                case 10:
                    // Two of these steps in one session cancel out, which leaves no change to
                    // report.
                    if (!c.remoteSubscriptions.empty())
                        ads(c).isEnabled = !ads(c).isEnabled;
                    break;
                case 11:  // two rules swap their names
                    if (c.localRewrites.size() >= 2) {
                        const std::size_t first = pick(c.localRewrites.size());
                        // The offset from first is 1 to size - 1, so second is never the same
                        // rule. With three rules, first 2 and a draw of 1, it is (2 + 1 + 1) % 3 =
                        // 1. The check for two rules also keeps pick() from being given 0.
                        const std::size_t second = (first + 1 + pick(c.localRewrites.size() - 1)) %
                                                   c.localRewrites.size();
                        // Swapping keeps the set of names as it was, so each name still has one
                        // rule.
                        std::swap(c.localRewrites[first].domainPattern, c.localRewrites[second].domainPattern);
                    }
                    break;
                case 12:  // the command-line tool adds a rule that is there again, unchanged
                    if (!c.localRewrites.empty()) {
                        // A copy, not a reference: cliAdd() erases this very rule and then still
                        // reads the name and address passed to it.
                        const DNSRewriteRule again = c.localRewrites[pick(c.localRewrites.size())];
                        cliAdd(c, again.domainPattern, again.targetIP);
                    }
                    break;
                default:
                    // May draw the mode already set, and then the step changes nothing.
                    c.upstream.protocolMode = DNSProtocolMode::allCases[pick(3)];
                    break;
            }
        }
    };
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ZembDNSConfig base = baseConfig();
        // The base goes through a session as well, so the merge also starts from repeated lines,
        // swapped names or a configuration without any profile.
        session(base);
        ZembDNSConfig mine = base;
        session(mine);
        ZembDNSConfig theirs = base;
        session(theirs);
        const std::optional<DNSConfigMerge> merge = DNSConfigMerge::of(base, mine, theirs);
        ASSERT_TRUE(merge);
        // Refers into the merge result, so that result has to live until the end of the round.
        const ZembDNSConfig& merged = merge->merged;
        expectOneRuleANameAndUniqueIDs(merged);
        // Collected once and used twice: to find repeated ids and, further down, to see whether a
        // selected profile is really in the merged list.
        std::set<std::string> profileIDs;
        for (const WireGuardConfig& profile : merged.wireGuardConfigs)
            EXPECT_TRUE(profileIDs.insert(profile.id).second);
        if (merged.selectedWireGuardConfigID)
            ASSERT_TRUE(profileIDs.contains(*merged.selectedWireGuardConfigID))
                << "a profile this merge removed";
        for (const DNSConfigKeptChange& change : merge->changes) {
            // A removal names the line itself as its entry. The base or either side may hold that
            // line several times, and one copy left over would make the report untrue.
            if (change.setting == "customBlocklist" && change.kind == DNSConfigKeptChange::Kind::removed)
                EXPECT_EQ(
                    std::count(merged.customBlocklist.begin(), merged.customBlocklist.end(), change.entry),
                    0);
            // What it says stands, stands; and a choice not made is not the one selected.
            if (change.setting == "selectedWireGuardConfigID" && change.outcome == Outcome::overtaken)
                EXPECT_NE(merged.selectedWireGuardConfigID, mine.selectedWireGuardConfigID)
                    << change.localizedText(ZembLanguage::en);
        }
        // A rule the tool made again unchanged is the same rule: where no other program
        // changed a rule's record, no change of the user's to the rules is refused.
        const auto records = [](std::vector<DNSRewriteRule> rules) {
            // The rules come in by value, so clearing the ids leaves the configurations untouched.
            // Without the ids, a rule removed and added again with the same content compares
            // equal.
            for (DNSRewriteRule& rule : rules)
                rule.id.clear();
            // The command-line tool moves a rule to the front, so the order is taken out as well.
            // If nas.lan was added again, theirs reads nas.lan, printer.lan and the base
            // printer.lan, nas.lan; sorted, both are the same.
            std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
                return std::tie(a.domainPattern, a.targetIP) < std::tie(b.domainPattern, b.targetIP);
            });
            return rules;
        };
        // An overtaken rule needs a change of theirs to a rule's content. If the two lists differ
        // in ids and order alone, a refusal would blame the other program for something it didn't
        // change.
        if (records(theirs.localRewrites) == records(base.localRewrites))
            for (const DNSConfigKeptChange& change : merge->changes)
                EXPECT_NE(change.setting == "localRewrites" && change.outcome == Outcome::overtaken, true)
                    << change.localizedText(ZembLanguage::en);
        // The selected profile the user deleted, which another program changed and still
        // selects, stays selected.
        if (base.selectedWireGuardConfigID && !mine.selectedWireGuardConfigID &&
            theirs.selectedWireGuardConfigID == base.selectedWireGuardConfigID &&
            profileIDs.contains(*base.selectedWireGuardConfigID))
            EXPECT_EQ(merged.selectedWireGuardConfigID, base.selectedWireGuardConfigID);
        // Only the program's own record changed: nothing named, nothing to keep.
        const std::optional<DNSConfigMerge> alone = DNSConfigMerge::of(base, mine, base);
        ASSERT_TRUE(alone);
        // The two functions have to agree: where changesSettings() finds nothing, as when the
        // user's side has only refreshed a list, the merge must report nothing. The front() in the
        // message is evaluated only if the check fails, when the list isn't empty.
        if (!DNSConfigMerge::changesSettings(base, mine))
            EXPECT_TRUE(alone->changes.empty()) << alone->changes.front().localizedText(ZembLanguage::en);
        // Feeds the result back in as the other program's version, as in the table test, here
        // after random edits on both sides.
        const std::optional<DNSConfigMerge> again = DNSConfigMerge::of(base, mine, merged);
        ASSERT_TRUE(again);
        // ASSERT ends the test at the first round that fails, so one mistake doesn't print whole
        // configurations for hundreds of rounds.
        ASSERT_EQ(again->merged, merged) << "made twice, the same";
    }
}
