/*
 * Decides whether a domain name is blocked, and which rule and source decided it. Custom rules and
 * the enabled built-in categories are compiled into one Configuration, while downloaded lists sit
 * beside it in state_ and are replaced one at a time by id. A query is normalized, cut into hashed
 * suffixes and tested against these sets: allow rules first, then block rules, then categories.
 * mutex_ guards state_; parsing, hashing the query and building the result texts stay outside the
 * lock, so that it is held briefly.
 */
#include "dns-core/BlocklistEngine.hpp"

#include <array>
#include <optional>

#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "dns-core/BlocklistBuiltInLists.hpp"
#include "dns-core/BlocklistRuleSyntax.hpp"
#include "dns-core/RemoteBlocklistDownloader.hpp"

namespace {

constexpr std::size_t maximumNameLength = 253;
// A suffix that can match starts after a "." with a non-dot character, holds a "." and
// fits in 253 characters; such suffixes start at least two characters apart.
constexpr std::size_t maximumProbes = maximumNameLength / 2 + 1;

// The suffixes of a normalized name that some rule could hold, longest first, each
// with its hash. The others (no ".", an empty first label, too long) are never rule
// names, so skipping them changes no verdict.
struct Probes {
    struct Probe {
        std::uint16_t offset = 0;
        std::uint64_t hash = 0;
    };
    std::array<Probe, maximumProbes> items;
    std::size_t count = 0;
    // Whether items[0] is the whole name, which the exact rules test.
    bool includesName = false;

    // The loop stops at the last dot, so a bare last label is never a probe. For "ads.example.com"
    // the dots are at 3 and 11: start is 0, then 4, and 12 ends the loop, leaving
    // "ads.example.com" and "example.com". As start is below lastDot in the loop, find() has a dot
    // to return on every step and cannot give npos.
    explicit Probes(std::string_view name) {
        std::size_t lastDot = name.rfind('.');
        if (lastDot == std::string_view::npos)
            return;
        for (std::size_t start = 0; start < lastDot; start = name.find('.', start) + 1) {
            if (name[start] != '.' && name.size() - start <= maximumNameLength && count < items.size()) {
                items[count++] = {static_cast<std::uint16_t>(start), DomainNameSet::hash(name.substr(start))};
            }
        }
        // A name over 253 characters still gets probes for its shorter suffixes, but items[0] is
        // then not the name itself, and exact rules must not use its hash.
        includesName = count > 0 && items[0].offset == 0;
    }
};

// Listed in the order evaluate() tests them, but the order of the tests there, not these values,
// sets the precedence.
enum class Hit {
    none,
    customExactAllow,
    customSuffixAllow,
    remoteExactAllow,
    remoteSuffixAllow,
    customExactBlock,
    customSuffixBlock,
    remoteExactBlock,
    remoteSuffixBlock,
    category,
};

// What matched, found under the lock; the decision's texts are built after it.
struct Outcome {
    Hit hit = Hit::none;
    // Index into Probes::items; left at 0 for exact hits, which use the whole name instead.
    std::size_t probe = 0;
    // A copy, since the list may be replaced once the lock is released; set only for remote block
    // hits.
    std::string listName;
    BlocklistCategory category = BlocklistCategory::ads;
};

// Every entry ends in a newline, which the + 1 reserves, so neighbouring entries never run
// together into one line for parseRules().
std::string joinedLines(const std::vector<std::string>& entries) {
    std::size_t length = 0;
    for (const std::string& entry : entries)
        length += entry.size() + 1;
    std::string text;
    text.reserve(length);
    for (const std::string& entry : entries) {
        text += entry;
        text += '\n';
    }
    return text;
}

}  // namespace

BlocklistEngine::BlocklistEngine(const std::set<BlocklistCategory>& enabledCategories,
                                 const std::vector<std::string>& customBlocklist,
                                 const std::vector<std::string>& customAllowlist)
    : state_{makeConfiguration(enabledCategories, customBlocklist, customAllowlist), {}} {}

void BlocklistEngine::updateConfiguration(const std::set<BlocklistCategory>& enabledCategories,
                                          const std::vector<std::string>& customBlocklist,
                                          const std::vector<std::string>& customAllowlist) {
    // Parsed before the lock is taken, so verdicts never wait for it; the old rules are
    // freed after it is released.
    Configuration configuration = makeConfiguration(enabledCategories, customBlocklist, customAllowlist);
    std::lock_guard lock(mutex_);
    std::swap(state_.configuration, configuration);
}

void BlocklistEngine::setRemoteList(const std::string& id, std::string name, ParsedBlocklistRules rules) {
    // Declared before the lock guard and so destroyed after it: the old tables are freed with the
    // mutex already released.
    std::vector<CompiledRemoteList> replaced;
    // Rules with a count of zero remove the list instead of installing an empty one, which
    // removeRemoteList() relies on. Read here, before rules is moved from.
    bool install = rules.totalRuleCount() > 0;
    std::lock_guard lock(mutex_);
    auto& lists = state_.remoteLists;
    for (auto it = lists.begin(); it != lists.end();) {
        if (it->id == id) {
            replaced.push_back(std::move(*it));
            it = lists.erase(it);
        } else {
            ++it;
        }
    }
    // A replaced list goes to the end. When two lists block the same name, the earlier one in this
    // order is the one the decision names.
    if (install)
        lists.push_back({id, std::move(name), std::move(rules)});
}

void BlocklistEngine::removeRemoteList(const std::string& id) {
    setRemoteList(id, {}, ParsedBlocklistRules{});
}

std::int64_t BlocklistEngine::totalActiveRuleCount() const {
    std::lock_guard lock(mutex_);
    const Configuration& configuration = state_.configuration;
    // A name shared by two enabled categories counts once, as the lookup holds it once; the same
    // rule in two remote lists counts twice.
    auto total = static_cast<std::int64_t>(
        configuration.activeCategoryLookup.names.size() + configuration.customExactBlocks.size() +
        configuration.customSuffixBlocks.size() + configuration.customExactAllows.size() +
        configuration.customSuffixAllows.size());
    for (const CompiledRemoteList& list : state_.remoteLists)
        total += list.rules.totalRuleCount();
    return total;
}

BlocklistDecision BlocklistEngine::evaluate(std::string_view domain) const {
    std::string name = normalizeDomain(domain);
    if (name.empty())
        return BlocklistDecision::allowed();
    Probes probes(name);
    // A name without a dot has no probes and is allowed without taking the lock.
    if (probes.count == 0)
        return BlocklistDecision::allowed();

    auto suffix = [&](std::size_t probe) {
        return std::string_view(name).substr(probes.items[probe].offset);
    };
    auto exactIn = [&](const DomainNameSet& set) {
        return probes.includesName && !set.empty() && set.contains(name, probes.items[0].hash);
    };
    // Probes run longest first, so the most specific rule in the set wins: with both "example.com"
    // and "ads.example.com" in it, "x.ads.example.com" returns probe 1, which is
    // "ads.example.com".
    auto suffixIn = [&](const DomainNameSet& set) -> std::optional<std::size_t> {
        if (set.empty())
            return std::nullopt;
        for (std::size_t probe = 0; probe < probes.count; ++probe) {
            if (set.contains(suffix(probe), probes.items[probe].hash))
                return probe;
        }
        return std::nullopt;
    };

    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        const Configuration& custom = state_.configuration;
        // Start the loads from the large downloaded tables before the first test waits
        // on memory.
        for (const CompiledRemoteList& list : state_.remoteLists) {
            for (const DomainNameSet* set : {&list.rules.exactAllows, &list.rules.suffixAllows,
                                             &list.rules.exactBlocks, &list.rules.suffixBlocks}) {
                for (std::size_t probe = 0; !set->empty() && probe < probes.count; ++probe)
                    set->prefetch(probes.items[probe].hash);
            }
        }
        // Returns true so that match() can record a hit and stop in one statement.
        auto matched = [&](Hit hit, std::size_t probe = 0) {
            outcome.hit = hit;
            outcome.probe = probe;
            return true;
        };
        // Returns at the first hit, so this order is the precedence. Every allow rule, custom or
        // remote, comes before every block rule: a suffix allow for "example.com" lets
        // "ads.example.com" through even when the longer name is on the custom blocklist. Remote
        // lists are tried in turn, exact before suffix within each list. With no hit, outcome
        // keeps Hit::none.
        auto match = [&]() {
            if (exactIn(custom.customExactAllows))
                return matched(Hit::customExactAllow);
            if (auto probe = suffixIn(custom.customSuffixAllows))
                return matched(Hit::customSuffixAllow, *probe);
            for (const CompiledRemoteList& list : state_.remoteLists) {
                if (exactIn(list.rules.exactAllows))
                    return matched(Hit::remoteExactAllow);
                if (auto probe = suffixIn(list.rules.suffixAllows))
                    return matched(Hit::remoteSuffixAllow, *probe);
            }
            if (exactIn(custom.customExactBlocks))
                return matched(Hit::customExactBlock);
            if (auto probe = suffixIn(custom.customSuffixBlocks))
                return matched(Hit::customSuffixBlock, *probe);
            for (const CompiledRemoteList& list : state_.remoteLists) {
                if (exactIn(list.rules.exactBlocks)) {
                    outcome.listName = list.name;
                    return matched(Hit::remoteExactBlock);
                }
                if (auto probe = suffixIn(list.rules.suffixBlocks)) {
                    outcome.listName = list.name;
                    return matched(Hit::remoteSuffixBlock, *probe);
                }
            }
            const CategoryLookup& lookup = custom.activeCategoryLookup;
            // Categories match by suffix only, longest first, so a built-in "example.com" also
            // covers "ads.example.com".
            for (std::size_t probe = 0; !lookup.names.empty() && probe < probes.count; ++probe) {
                if (auto index = lookup.names.find(suffix(probe), probes.items[probe].hash)) {
                    outcome.category = lookup.categories[*index];
                    return matched(Hit::category, probe);
                }
            }
            return false;
        };
        match();
    }

    auto matchedSuffix = [&]() { return std::string(suffix(outcome.probe)); };
    // The rule text is rebuilt from the match: "=" marks an exact rule, and remote allows get "@@"
    // in front. A remote suffix allow on "example.com" gives "@@||example.com^", a custom one
    // plain "example.com".
    switch (outcome.hit) {
        case Hit::none:
            return BlocklistDecision::allowed();
        case Hit::customExactAllow:
            return BlocklistDecision::allowlisted("=" + name);
        case Hit::customSuffixAllow:
            return BlocklistDecision::allowlisted(matchedSuffix());
        case Hit::remoteExactAllow:
            return BlocklistDecision::allowlisted("@@=" + name);
        case Hit::remoteSuffixAllow:
            return BlocklistDecision::allowlisted("@@||" + matchedSuffix() + "^");
        case Hit::customExactBlock:
            return BlocklistDecision::blocked("=" + name, BlocklistMatchSource::customBlocklist());
        case Hit::customSuffixBlock:
            return BlocklistDecision::blocked(matchedSuffix(), BlocklistMatchSource::customBlocklist());
        case Hit::remoteExactBlock:
            return BlocklistDecision::blocked("=" + name, BlocklistMatchSource::remoteList(outcome.listName));
        case Hit::remoteSuffixBlock:
            return BlocklistDecision::blocked(matchedSuffix(),
                                              BlocklistMatchSource::remoteList(outcome.listName));
        case Hit::category:
            return BlocklistDecision::blocked(matchedSuffix(),
                                              BlocklistMatchSource::category(outcome.category));
    }
    return BlocklistDecision::allowed();
}

std::span<const std::string_view> BlocklistEngine::builtInDomains(BlocklistCategory category) {
    return BlocklistBuiltInLists::domains(category);
}

std::int64_t BlocklistEngine::builtInCount(BlocklistCategory category) {
    return static_cast<std::int64_t>(builtInDomains(category).size());
}

// Unlike Probes, this keeps the bare last label and names without a dot: "a.b.com" gives
// "a.b.com", "b.com" and "com". No length limit or normalizing applies.
std::vector<std::string> BlocklistEngine::domainSuffixes(std::string_view name) {
    std::vector<std::string> suffixes;
    if (name.empty())
        return suffixes;
    suffixes.emplace_back(name);
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1))
        suffixes.emplace_back(name.substr(dot + 1));
    return suffixes;
}

std::string BlocklistEngine::normalizeDomain(std::string_view text) {
    return BlocklistRuleSyntax::normalizeDomain(text);
}

bool BlocklistEngine::isValidDomain(std::string_view name) {
    return BlocklistRuleSyntax::isValidDomain(name);
}

ParsedBlocklistRules BlocklistEngine::parseRules(std::string_view text) {
    return BlocklistRuleSyntax::parseRules(text);
}

ParsedBlocklistRules BlocklistEngine::fetchRemoteBlocklist(std::string_view urlString) {
    std::string body = RemoteBlocklistDownloader::fetchBody(urlString);
    // Invalid bytes are decoded lossily instead of failing the whole list; a valid body is parsed
    // as downloaded.
    if (!ZembUTF8::isValid(body))
        body = ZembUTF8::lossyDecode(body);
    return parseRules(body);
}

// The lookup's names and categories run in parallel: a name's index in one is its category's index
// in the other. Each insert is therefore paired with one push_back, and a repeated name only
// overwrites its category.
BlocklistEngine::CategoryLookup BlocklistEngine::buildCategoryLookup(
    const std::set<BlocklistCategory>& enabledCategories) {
    CategoryLookup lookup;
    // Walks allCases() and not the set, so that order decides which category owns a shared name.
    for (BlocklistCategory category : BlocklistCategory::allCases()) {
        if (!enabledCategories.contains(category))
            continue;
        for (std::string_view name : builtInDomains(category)) {
            // A name in two enabled lists belongs to the later one.
            if (auto index = lookup.names.find(name)) {
                lookup.categories[*index] = category;
            } else {
                lookup.names.insert(name);
                lookup.categories.push_back(category);
            }
        }
    }
    return lookup;
}

// The custom blocklist may itself hold allow rules, so the allow sets start from those and the
// allowlist's names are added afterwards. The moves must come before the inserts, since a move
// assignment replaces the whole set.
void BlocklistEngine::applyCustomRules(const std::vector<std::string>& blocklist,
                                       const std::vector<std::string>& allowlist,
                                       Configuration& configuration) {
    ParsedBlocklistRules blocks = parseRules(joinedLines(blocklist));
    configuration.customExactBlocks = std::move(blocks.exactBlocks);
    configuration.customSuffixBlocks = std::move(blocks.suffixBlocks);
    configuration.customExactAllows = std::move(blocks.exactAllows);
    configuration.customSuffixAllows = std::move(blocks.suffixAllows);
    ParsedBlocklistRules allows = BlocklistRuleSyntax::parseAllowlist(allowlist);
    for (std::string_view name : allows.exactAllows)
        configuration.customExactAllows.insert(name);
    for (std::string_view name : allows.suffixAllows)
        configuration.customSuffixAllows.insert(name);
}

BlocklistEngine::Configuration BlocklistEngine::makeConfiguration(
    const std::set<BlocklistCategory>& enabledCategories, const std::vector<std::string>& customBlocklist,
    const std::vector<std::string>& customAllowlist) {
    Configuration configuration;
    configuration.enabledCategories = enabledCategories;
    configuration.activeCategoryLookup = buildCategoryLookup(enabledCategories);
    applyCustomRules(customBlocklist, customAllowlist, configuration);
    return configuration;
}
