#include <algorithm>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"

// test and rewrite: the local rules of the stored configuration and the stored list copies.
namespace ZembDNSCLI {

namespace {

// Removes every rule whose pattern names `pattern` in the engine's normal form, so
// " Foo.test", "foo.test." and ".FOO.test" name one rule and a new rule replaces the old
// one rather than sitting behind it; returns how many went.
std::size_t removeRules(std::vector<DNSRewriteRule>& rules, std::string_view pattern) {
    const std::string key = DNSRewriteEngine::normalForm(pattern);
    return std::erase_if(rules,
                         [&](const DNSRewriteRule& rule) { return DNSRewriteEngine::normalForm(rule.domainPattern) == key; });
}

void listRewrites(const ZembDNSConfig& config, bool jsonMode) {
    if (jsonMode) {
        printJSON({{"ok", true}, {"rewrites", config.localRewrites}});
        return;
    }
    if (config.localRewrites.empty()) {
        printLine("No local DNS rewrites configured. Add one with: zembdns-cli rewrite add '*.home.local' 127.0.0.1");
        return;
    }
    for (const DNSRewriteRule& rule : config.localRewrites)
        printLine(std::string("[") + (rule.isEnabled ? "ON " : "OFF") + "] " + rule.domainPattern + " -> " + rule.targetIP);
}

void addRewrite(const std::vector<std::string>& rest, const std::vector<std::string>& positional,
                DNSConfigStore& store, bool jsonMode) {
    constexpr std::string_view usage = "Usage: zembdns-cli rewrite add <domain|*.suffix> <ipv4|ipv6> [--json]";
    if (positional.size() < 3)
        emitError(usage, jsonMode, 2);
    refuseExtraWords(rest, 3, usage, jsonMode);
    const std::string pattern = ZembUnicode::lowercased(positional[1]);
    const std::string& address = positional[2];
    // Each argument is judged on its own, so the message names the one to fix.
    const bool patternValid = DNSRewriteEngine::isValidPattern(pattern);
    const bool addressValid = DNSRewriteEngine::addressFamily(address).has_value();
    if (!patternValid && !addressValid)
        emitError("Invalid domain pattern '" + pattern + "' and IP address '" + address + "'.", jsonMode, 2);
    if (!patternValid)
        emitError("Invalid domain pattern '" + pattern + "': use a name such as printer.lan or *.home.lan.", jsonMode,
                  2);
    if (!addressValid)
        emitError("Invalid IP address '" + address + "': use an IPv4 or IPv6 address such as 192.168.1.5.", jsonMode,
                  2);
    // Stored in its normal form, the one row the application shows for it too.
    DNSRewriteRule rule = DNSRewriteRule::make(DNSRewriteEngine::normalForm(pattern), address, "", true);
    updateConfigOrFail(
        store,
        [&](ZembDNSConfig& config) {
            // The rule that is there already, added again: the same rule, which keeps its id
            // (and note), so a change the application keeps for it still finds it.
            for (const DNSRewriteRule& there : config.localRewrites)
                if (DNSRewriteEngine::normalForm(there.domainPattern) == rule.domainPattern &&
                    there.targetIP == rule.targetIP && there.isEnabled) {
                    rule.id = there.id;
                    rule.note = there.note;
                    break;
                }
            removeRules(config.localRewrites, rule.domainPattern);
            config.localRewrites.insert(config.localRewrites.begin(), rule);
        },
        "Failed to persist rewrite rule.", jsonMode);
    if (jsonMode) {
        printJSON({{"ok", true}, {"rule", rule}});
        return;
    }
    printLine("Added rewrite: " + rule.domainPattern + " -> " + rule.targetIP);
}

void removeRewrite(const std::vector<std::string>& rest, const std::vector<std::string>& positional,
                   DNSConfigStore& store, bool jsonMode) {
    constexpr std::string_view usage = "Usage: zembdns-cli rewrite remove <domain|*.suffix> [--json]";
    if (positional.size() < 2)
        emitError(usage, jsonMode, 2);
    refuseExtraWords(rest, 2, usage, jsonMode);
    const std::string pattern = ZembUnicode::lowercased(positional[1]);
    std::size_t removed = 0;
    // Saved also when nothing matched, like every other write command.
    updateConfigOrFail(
        store, [&](ZembDNSConfig& config) { removed = removeRules(config.localRewrites, pattern); },
        "Failed to persist rewrite removal.", jsonMode);
    if (jsonMode) {
        printJSON({{"ok", true}, {"removed", removed}});
        return;
    }
    printLine("Removed " + ZembNumberFormat::integer(static_cast<long long>(removed)) +
              " rewrite rule(s) matching '" + pattern + "'.");
}

}  // namespace

void handleDomainTest(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    const std::vector<std::string> positional = positionalArguments(rest);
    constexpr std::string_view usage = "Usage: zembdns-cli test <domain> [--json]";
    if (positional.empty() || positional.front().empty())
        emitError(usage, jsonMode, 2);
    refuseExtraWords(rest, 1, usage, jsonMode);
    const std::string& domain = positional.front();
    // A name no query can carry ("exa mple", "a..b") has no verdict to give.
    requireDomainName(domain, jsonMode);
    bool unreadable = false;
    const ZembDNSConfig config = loadConfigTelling(store, &unreadable);
    // Defaults are not the user's rules: a verdict from them would not be the shield's.
    if (unreadable)
        emitError("No verdict: the shield's rules are in the configuration, which could not be read.",
                  jsonMode, 1);

    // The shield's verdict: the local rules and the stored copy of every enabled remote
    // list (the application keeps each list's last good download in the data folder). A
    // list without a copy that reads makes any verdict a list could change incomplete, and
    // is named.
    BlocklistEngine blocklist(config.enabledCategories, config.customBlocklist, config.customAllowlist);
    const RemoteBlocklistCopyStore copies(store.baseDirectory());
    std::vector<std::string> missingLists;
    nlohmann::json damagedLists = nlohmann::json::array();
    std::vector<std::string> damagedTexts;  // as the text line names them
    bool anyEnabledList = false;
    for (const RemoteBlocklistSubscription& list : config.remoteSubscriptions) {
        if (!list.isEnabled)
            continue;
        anyEnabledList = true;
        RemoteBlocklistCopyStore::Reading stored = copies.read(list.id);
        if (stored.copy) {
            blocklist.setRemoteList(list.id, list.name, std::move(stored.copy->rules));
            continue;
        }
        if (stored.problem) {
            damagedLists.push_back({{"name", list.name}, {"problem", *stored.problem}});
            damagedTexts.push_back("the stored copy of '" + list.name + "' could not be read: " + *stored.problem);
        } else {
            missingLists.push_back(list.name);
        }
    }
    const bool everyListConsulted = missingLists.empty() && damagedLists.empty();
    const auto print = [&](nlohmann::json record, const std::string& line, bool listsMatter) {
        const bool incomplete = listsMatter && !everyListConsulted;
        if (jsonMode) {
            if (anyEnabledList)
                record["remoteListsConsulted"] = everyListConsulted;
            if (incomplete) {
                record["complete"] = false;
                if (!missingLists.empty())
                    record["missingRemoteLists"] = missingLists;
                if (!damagedLists.empty())
                    record["damagedRemoteLists"] = damagedLists;
            }
            printJSON(record);
            return;
        }
        if (!incomplete) {
            printLine(line);
            return;
        }
        // The lists lead, with the clause that they may also decide; each then says why it
        // could not be consulted.
        std::string reasons;
        for (const std::string& name : missingLists)
            reasons += (reasons.empty() ? "'" : "; '") + name + "' has no downloaded copy";
        for (const std::string& text : damagedTexts)
            reasons += (reasons.empty() ? "" : "; ") + text;
        const bool several = missingLists.size() + damagedTexts.size() > 1;
        printLine(line + (several ? " (incomplete: enabled remote lists that the shield may also enforce were not "
                                    "consulted: "
                                  : " (incomplete: an enabled remote list that the shield may also enforce was not "
                                    "consulted: ") +
                  reasons + ")");
    };

    const DNSRewriteEngine rewrites(config.localRewrites);
    if (const auto match = rewrites.match(domain)) {
        print({{"ok", true},
               {"domain", domain},
               {"verdict", "rewritten"},
               {"rule", match->matchedPattern},
               {"targetIP", match->rule.targetIP}},
              "REWRITTEN: " + domain + " -> " + match->rule.targetIP + " (rule: " + match->matchedPattern + ")",
              false);  // a rewrite outranks every list
        return;
    }

    // A machine's own name ("localhost" and the names under it) no rewrite takes is
    // answered here with the loopback addresses: never blocked, never forwarded.
    if (DNSNameNormalization::isMachineOwnName(DNSNameNormalization::normalized(domain))) {
        print({{"ok", true},
               {"domain", domain},
               {"verdict", "thisMachine"},
               {"answers", nlohmann::json::array({"127.0.0.1", "::1"})}},
              "THIS MACHINE: " + domain +
                  " (its own name: answered locally with 127.0.0.1 or ::1, never blocked or forwarded)",
              false);
        return;
    }

    const BlocklistDecision decision = blocklist.evaluate(domain);
    switch (decision.kind()) {
        case BlocklistDecision::Kind::blocked: {
            const std::string source = decision.source()->localizedLabel(ZembLanguage::en);
            print({{"ok", true}, {"domain", domain}, {"verdict", "blocked"}, {"rule", decision.rule()}, {"source", source}},
                  "BLOCKED: " + domain + " (rule: " + decision.rule() + ", source: " + source + ")", true);
            return;
        }
        case BlocklistDecision::Kind::allowlisted:
            // An allow outranks every block of every list: no list can change it.
            print({{"ok", true}, {"domain", domain}, {"verdict", "allowlisted"}, {"rule", decision.rule()}},
                  "ALLOWLISTED: " + domain + " (rule: " + decision.rule() + ")", false);
            return;
        case BlocklistDecision::Kind::allowed:
            print({{"ok", true}, {"domain", domain}, {"verdict", "allowed"}}, "ALLOWED: " + domain, true);
            return;
    }
}

void handleRewrites(const std::vector<std::string>& rest, DNSConfigStore& store, bool jsonMode) {
    const std::vector<std::string> positional = positionalArguments(rest);
    const std::string subcommand = positional.empty() ? "list" : ZembUnicode::lowercased(positional.front());
    if (subcommand == "list" || subcommand == "ls") {
        refuseExtraWords(rest, 1, "Usage: zembdns-cli rewrite list [--json]", jsonMode);
        listRewrites(loadConfigTelling(store), jsonMode);
    } else if (subcommand == "add") {
        addRewrite(rest, positional, store, jsonMode);
    } else if (subcommand == "remove" || subcommand == "rm" || subcommand == "delete") {
        removeRewrite(rest, positional, store, jsonMode);
    } else {
        emitError("Usage: zembdns-cli rewrite <list|add|remove> ...", jsonMode, 2);
    }
}

}  // namespace ZembDNSCLI
