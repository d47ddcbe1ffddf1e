#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Support/ZembSnapshot.hpp"
#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/BlocklistDecision.hpp"
#include "dns-core/rules/DomainNameSet.hpp"
#include "dns-core/rules/ParsedBlocklistRules.hpp"
#include "dns-core/rules/RemoteImportError.hpp"

// The verdict for one DNS name from three rule sources: the user's custom block and
// allow lists, the downloaded subscription lists and the six built-in categories.
// Every allow rule outranks every block rule; see evaluate() for the order.
//
// Thread-safe: the rules are an immutable snapshot, rebuilt aside and published whole by
// each change (changes take turns on a mutex of their own), so evaluate() takes no lock.
// It keeps nothing on disk.
class BlocklistEngine final {
public:
    using RemoteImportError = ::RemoteImportError;

    BlocklistEngine(const std::set<BlocklistCategory>& enabledCategories,
                    const std::vector<std::string>& customBlocklist,
                    const std::vector<std::string>& customAllowlist);
    BlocklistEngine(const BlocklistEngine&) = delete;
    BlocklistEngine& operator=(const BlocklistEngine&) = delete;

    // Replaces the categories and all custom rules; keeps the remote lists.
    void updateConfiguration(const std::set<BlocklistCategory>& enabledCategories,
                             const std::vector<std::string>& customBlocklist,
                             const std::vector<std::string>& customAllowlist);
    // Installs or replaces one subscription's list, which then comes last in the order
    // of remote lists. A list without rules removes the subscription's list.
    void setRemoteList(const std::string& id, std::string name, ParsedBlocklistRules rules);
    void removeRemoteList(const std::string& id);

    // Built-in names of the enabled categories, plus the custom rules, plus every remote
    // list's rules; a name in several sources counts once per source.
    std::int64_t totalActiveRuleCount() const;

    // Tests, first hit wins: custom exact allow ("=" + name), custom suffix allows
    // (longest first), each remote list's exact allow ("@@=" + name) and suffix allows
    // ("@@||" + suffix + "^"), custom exact block, custom suffix blocks, each remote
    // list's exact and suffix blocks, then the built-in names. The machine's own names
    // ("localhost" and under it) are always allowed: the forwarder answers them itself.
    BlocklistDecision evaluate(std::string_view domain) const;
    // The same for a name already in DNSNameNormalization::normalized form (a query
    // view's normalizedName()), which is not normalised again.
    BlocklistDecision evaluateNormalized(std::string_view name) const;

    static std::span<const std::string_view> builtInDomains(BlocklistCategory category);
    static std::int64_t builtInCount(BlocklistCategory category);
    // The name, then the text after each "." from left to right: a.b.example gives
    // a.b.example, b.example, example.
    static std::vector<std::string> domainSuffixes(std::string_view name);

    // The rule grammar (BlocklistRuleSyntax) and the download, under the engine's name.
    static std::string normalizeDomain(std::string_view text);
    static bool isValidDomain(std::string_view name);
    static ParsedBlocklistRules parseRules(std::string_view text);
    // Blocking: downloads an HTTPS list and parses it (invalid UTF-8 read as U+FFFD).
    // Throws RemoteImportError, or URLLoadingError when the transfer fails.
    static ParsedBlocklistRules fetchRemoteBlocklist(std::string_view urlString);

private:
    struct CompiledRemoteList {
        std::string id;
        std::string name;  // display name when installed
        ParsedBlocklistRules rules;
    };

    // The custom rules and the built-in names of the enabled categories, merged into one
    // small table: each name's value byte holds the kinds of custom rule it has and its
    // category (LocalRule bits), so a verdict looks each suffix up once for all of them.
    struct Configuration {
        std::set<BlocklistCategory> enabledCategories;
        DomainNameSet localRules;
        std::int64_t customRuleCount = 0;  // sizes of the four custom sets
        std::int64_t categoryNameCount = 0;
    };

    // Shared by consecutive snapshots: a change copies pointers, not tables.
    struct State {
        std::shared_ptr<const Configuration> configuration;
        std::vector<std::shared_ptr<const CompiledRemoteList>> remoteLists;  // earliest installed first
    };

    static void buildCategoryLookup(const std::set<BlocklistCategory>& enabledCategories,
                                    Configuration& configuration);
    static void applyCustomRules(const std::vector<std::string>& blocklist,
                                 const std::vector<std::string>& allowlist, Configuration& configuration);
    static Configuration makeConfiguration(const std::set<BlocklistCategory>& enabledCategories,
                                           const std::vector<std::string>& customBlocklist,
                                           const std::vector<std::string>& customAllowlist);

    std::mutex writeMutex_;  // one change at a time
    ZembSnapshot<State> state_;
};
