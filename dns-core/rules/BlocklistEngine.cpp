/*
 * Gives the verdict for a DNS name by looking its suffixes up in hashed name sets. A change to the
 * settings goes through makeConfiguration, which writes the category names and then the custom
 * rules into one table, and the result is published as a new State beside the remote lists. A
 * verdict normalizes the name, lists its suffixes in Probes, runs the tests in order of priority
 * against one State and notes the first hit in an Outcome. The rule text is built from that
 * Outcome afterwards.
 */
#include "dns-core/rules/BlocklistEngine.hpp"

#include <array>
#include <bit>
#include <optional>

#include "dns-core/rules/BlocklistBuiltInLists.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"

namespace {

// A suffix that can match starts after a "." with a non-dot character, holds a "." and
// fits in 253 characters; such suffixes start at least two characters apart.
constexpr std::size_t maximumProbes = BlocklistRuleSyntax::maximumNameLength / 2 + 1;

// The suffixes of a normalized name that some rule could hold, longest first, each
// with its hash. The others (no ".", an empty first label, too long) are never rule
// names, so skipping them changes no verdict.
struct Probes {
    // A suffix runs from its offset to the end of the name, so the offset alone is enough to
    // rebuild it.
    struct Probe {
        std::uint16_t offset;
        std::uint64_t hash;
    };
    // Left uninitialized: only the first `count` entries are ever read.
    std::array<Probe, maximumProbes> items;
    std::size_t count = 0;
    // Whether items[0] is the whole name, which the exact rules test.
    bool includesName = false;

    // For "a.b.example" the last dot is at 3, so the starts 0 and 2 give "a.b.example" and
    // "b.example"; the next start, 4, ends the loop before the bare "example". A name without a
    // dot leaves count at 0, which callers read as allowed.
    explicit Probes(std::string_view name) {
        std::size_t lastDot = name.rfind('.');
        if (lastDot == std::string_view::npos)
            return;
        // While start is below lastDot, find() has a dot to return, so adding 1 never wraps around
        // from npos.
        for (std::size_t start = 0; start < lastDot; start = name.find('.', start) + 1) {
            if (name[start] != '.' && name.size() - start <= BlocklistRuleSyntax::maximumNameLength &&
                count < items.size()) {
                // The hash is computed once here and reused for the local table and for each
                // remote set.
                items[count++] = {static_cast<std::uint16_t>(start), DomainNameSet::hash(name.substr(start))};
            }
        }
        // A name that begins with a dot or is longer than 253 characters has a shorter suffix in
        // items[0], and exact rules must not match that one.
        includesName = count > 0 && items[0].offset == 0;
    }
};

// Bits of a name's value byte in the local table.
namespace LocalRule {
// The byte holds custom rule kinds in bits 0 to 3, the category flag in bit 4 and the category's
// enum value in bits 5 to 7. A malware name (value 4) is 16 + 128 = 144, and 148 if the user also
// blocks it exactly.
constexpr std::uint8_t exactAllow = 1 << 0;
constexpr std::uint8_t suffixAllow = 1 << 1;
constexpr std::uint8_t exactBlock = 1 << 2;
constexpr std::uint8_t suffixBlock = 1 << 3;
constexpr std::uint8_t customRules = exactAllow | suffixAllow | exactBlock | suffixBlock;
// This flag is needed because ads has the value 0: without it an ads name would look the same as a
// name with no category.
constexpr std::uint8_t hasCategory = 1 << 4;
constexpr int categoryShift = 5;
// Three bits hold the values 0 to 7 and reach the top of the byte, so more than eight categories
// would need a wider value.
constexpr std::uint8_t categoryBits = 0b111 << categoryShift;
}  // namespace LocalRule

// The order follows the order of the tests in evaluateNormalized, except that the tests of a
// remote list, exact then suffix, are finished before the next list is tried.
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

// What matched; the decision's texts are built after the lookups.
struct Outcome {
    Hit hit = Hit::none;
    // Index into Probes::items of the suffix that matched; exact hits leave it at 0.
    std::size_t probe = 0;
    // A copy, because the list that owns the name belongs to the State, which is no longer used
    // when the decision is built.
    std::string listName;
    BlocklistCategory category = BlocklistCategory::ads;
};

// Ends each entry with a line feed so that one parseRules call reads them all. An entry that
// itself contains a line break is therefore read as several lines.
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
    : state_(std::make_shared<const State>(
          State{std::make_shared<const Configuration>(
                    makeConfiguration(enabledCategories, customBlocklist, customAllowlist)),
                {}})) {}

void BlocklistEngine::updateConfiguration(const std::set<BlocklistCategory>& enabledCategories,
                                          const std::vector<std::string>& customBlocklist,
                                          const std::vector<std::string>& customAllowlist) {
    // Parsing and table building happen before the lock is taken, so a long custom list does not
    // hold up other changes.
    auto configuration = std::make_shared<const Configuration>(
        makeConfiguration(enabledCategories, customBlocklist, customAllowlist));
    // The lock covers both reading the current state and publishing the next. Otherwise two
    // changes could start from the same snapshot, and the later publish would undo the earlier
    // one.
    std::lock_guard lock(writeMutex_);
    const auto current = state_.load();
    state_.publish(std::make_shared<const State>(State{std::move(configuration), current->remoteLists}));
}

void BlocklistEngine::setRemoteList(const std::string& id, std::string name, ParsedBlocklistRules rules) {
    // Stays null for a list without rules; the code below then drops the old entry and adds
    // nothing.
    std::shared_ptr<const CompiledRemoteList> installed;
    if (rules.totalRuleCount() > 0)
        installed = std::make_shared<const CompiledRemoteList>(CompiledRemoteList{id, std::move(name), std::move(rules)});
    std::lock_guard lock(writeMutex_);
    const auto current = state_.load();
    State next{current->configuration, {}};
    next.remoteLists.reserve(current->remoteLists.size() + 1);
    // Copies the other lists' pointers in their order and leaves out the one with this id.
    // Reinstalling a list therefore moves it to the end, where the earlier lists' rules are tested
    // before its own.
    for (const auto& list : current->remoteLists) {
        if (list->id != id)
            next.remoteLists.push_back(list);
    }
    if (installed)
        next.remoteLists.push_back(std::move(installed));
    state_.publish(std::make_shared<const State>(std::move(next)));
}

void BlocklistEngine::removeRemoteList(const std::string& id) {
    setRemoteList(id, {}, ParsedBlocklistRules{});
}

std::int64_t BlocklistEngine::totalActiveRuleCount() const {
    // All the sums come from this one snapshot, so a change made meanwhile cannot mix old and new
    // counts.
    const auto state = state_.load();
    std::int64_t total = state->configuration->categoryNameCount + state->configuration->customRuleCount;
    for (const auto& list : state->remoteLists)
        total += list->rules.totalRuleCount();
    return total;
}

BlocklistDecision BlocklistEngine::evaluate(std::string_view domain) const {
    // A query name fits the buffer.
    std::array<char, 256> buffer;
    std::string longName;
    std::string_view name;
    // The stack buffer serves ASCII names of up to 256 characters after trimming. A longer or
    // non-ASCII name gives no value here and takes the allocating Unicode path. In both cases
    // `name` is a view into a local of this function, so it must not outlive the call.
    if (auto ascii = BlocklistRuleSyntax::normalizeASCIIDomain(domain, buffer)) {
        name = *ascii;
    } else {
        longName = normalizeDomain(domain);
        name = longName;
    }
    // The forwarder answers the machine's own names itself before the shield: no rule
    // decides them, so a verdict of this call is what the forwarder does.
    if (DNSNameNormalization::isMachineOwnName(name))
        return BlocklistDecision::allowed();
    return evaluateNormalized(name);
}

BlocklistDecision BlocklistEngine::evaluateNormalized(std::string_view name) const {
    if (name.empty())
        return BlocklistDecision::allowed();
    // The probes view the caller's characters without copying them, so `name` has to stay valid
    // until the decision's texts are built.
    Probes probes(name);
    if (probes.count == 0)
        return BlocklistDecision::allowed();

    auto suffix = [&](std::size_t probe) { return name.substr(probes.items[probe].offset); };
    // An exact rule covers the name itself and not the names under it, so only the whole name is
    // looked up, with the hash from items[0].
    auto exactIn = [&](const DomainNameSet& set) {
        return probes.includesName && !set.empty() && set.contains(name, probes.items[0].hash);
    };
    // Goes from the longest suffix to the shortest, so the most specific rule is reported: with
    // rules for "example.com" and "ads.example.com", the query "x.ads.example.com" gives
    // "ads.example.com". The whole name is a probe too, so a suffix rule also covers its own name.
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
        // The reference is used only inside this block. What the decision needs later is recorded
        // in `outcome`, and no string of the verdict's rule text is built while the state is being
        // read.
        const State& state = state_.read();
        // Start the loads from the large downloaded tables before the first test waits
        // on memory.
        for (const auto& list : state.remoteLists) {
            for (const DomainNameSet* set : {&list->rules.exactAllows, &list->rules.suffixAllows,
                                             &list->rules.exactBlocks, &list->rules.suffixBlocks}) {
                for (std::size_t probe = 0; !set->empty() && probe < probes.count; ++probe)
                    set->prefetch(probes.items[probe].hash);
            }
        }
        // One lookup per suffix in the local table answers the custom and category tests.
        std::array<std::uint8_t, maximumProbes> local;
        const DomainNameSet& localRules = state.configuration->localRules;
        for (std::size_t probe = 0; probe < probes.count; ++probe) {
            // No entry becomes 0, which has no bit set and so fails the custom and category tests
            // alike.
            const std::uint8_t* value = localRules.findValue(suffix(probe), probes.items[probe].hash);
            local[probe] = value ? *value : 0;
        }
        // local[0] belongs to the whole name only when includesName is set; otherwise it is a
        // parent's byte, whose exact rules do not apply here.
        auto localExact = [&](std::uint8_t bit) { return probes.includesName && (local[0] & bit) != 0; };
        auto localSuffix = [&](std::uint8_t bit) -> std::optional<std::size_t> {
            for (std::size_t probe = 0; probe < probes.count; ++probe) {
                if ((local[probe] & bit) != 0)
                    return probe;
            }
            return std::nullopt;
        };

        // Returns true so that a test can record its hit and leave `match` in one statement.
        auto matched = [&](Hit hit, std::size_t probe = 0) {
            outcome.hit = hit;
            outcome.probe = probe;
            return true;
        };
        // The order of these tests is the priority of the rules, and the first hit returns. If the
        // user blocks "example.com" and a remote list allows "cdn.example.com", the query
        // "cdn.example.com" reaches the remote allow first and is allowlisted as
        // "@@||cdn.example.com^".
        auto match = [&]() {
            if (localExact(LocalRule::exactAllow))
                return matched(Hit::customExactAllow);
            if (auto probe = localSuffix(LocalRule::suffixAllow))
                return matched(Hit::customSuffixAllow, *probe);
            for (const auto& list : state.remoteLists) {
                if (exactIn(list->rules.exactAllows))
                    return matched(Hit::remoteExactAllow);
                if (auto probe = suffixIn(list->rules.suffixAllows))
                    return matched(Hit::remoteSuffixAllow, *probe);
            }
            if (localExact(LocalRule::exactBlock))
                return matched(Hit::customExactBlock);
            if (auto probe = localSuffix(LocalRule::suffixBlock))
                return matched(Hit::customSuffixBlock, *probe);
            // Runs after the custom blocks, so a name that both the user and a list block is
            // reported as the user's own rule. Among the lists, the earliest installed one that
            // matches gives its name.
            for (const auto& list : state.remoteLists) {
                if (exactIn(list->rules.exactBlocks)) {
                    outcome.listName = list->name;
                    return matched(Hit::remoteExactBlock);
                }
                if (auto probe = suffixIn(list->rules.suffixBlocks)) {
                    outcome.listName = list->name;
                    return matched(Hit::remoteSuffixBlock, *probe);
                }
            }
            // The shift drops the flag and the custom bits. If the user blocks exactly
            // "=bad.example", also a malware name, its byte is 148; the query "x.bad.example"
            // misses the exact rule but matches here, and 148 >> 5 gives 4, malware.
            if (auto probe = localSuffix(LocalRule::hasCategory)) {
                outcome.category =
                    static_cast<BlocklistCategory::Value>(local[*probe] >> LocalRule::categoryShift);
                return matched(Hit::category, *probe);
            }
            return false;
        };
        match();
    }

    auto matchedSuffix = [&]() { return std::string(suffix(outcome.probe)); };
    auto wholeName = [&](const char* prefix) { return prefix + std::string(name); };
    // Custom allows and custom blocks share the same text forms, "=" plus the name or the bare
    // suffix, so the text alone does not tell them apart; the decision's kind does.
    switch (outcome.hit) {
        case Hit::none:
            return BlocklistDecision::allowed();
        case Hit::customExactAllow:
            return BlocklistDecision::allowlisted(wholeName("="));
        case Hit::customSuffixAllow:
            return BlocklistDecision::allowlisted(matchedSuffix());
        case Hit::remoteExactAllow:
            return BlocklistDecision::allowlisted(wholeName("@@="));
        case Hit::remoteSuffixAllow:
            return BlocklistDecision::allowlisted("@@||" + matchedSuffix() + "^");
        case Hit::customExactBlock:
            return BlocklistDecision::blocked(wholeName("="), BlocklistMatchSource::customBlocklist());
        case Hit::customSuffixBlock:
            return BlocklistDecision::blocked(matchedSuffix(), BlocklistMatchSource::customBlocklist());
        case Hit::remoteExactBlock:
            return BlocklistDecision::blocked(wholeName("="),
                                              BlocklistMatchSource::remoteList(outcome.listName));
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

// Counts the entries of one category's own list. Added up over the categories this can exceed
// categoryNameCount, where a name shared by enabled lists counts once.
std::int64_t BlocklistEngine::builtInCount(BlocklistCategory category) {
    return static_cast<std::int64_t>(builtInDomains(category).size());
}

// Unlike Probes, this keeps suffixes without a dot and empty ones: "a." gives "a." and an empty
// string.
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

void BlocklistEngine::buildCategoryLookup(const std::set<BlocklistCategory>& enabledCategories,
                                          Configuration& configuration) {
    DomainNameSet& names = configuration.localRules;
    std::int64_t count = 0;
    // Walks allCases() so that the later of two lists is decided by the fixed order of the
    // categories.
    for (BlocklistCategory category : BlocklistCategory::allCases()) {
        if (!enabledCategories.contains(category))
            continue;
        auto bits =
            static_cast<std::uint8_t>(LocalRule::hasCategory | (category << LocalRule::categoryShift));
        for (std::string_view name : builtInDomains(category)) {
            // The count grows only when a name gets its first category. For a name that already
            // has one, the old category bits are cleared before the new ones are set: OR-ing
            // telemetry (2) onto trackers (1) would give 3, which is social.
            std::uint8_t* value = names.findValue(name);
            if (value == nullptr) {
                names.insert(name, bits);
                ++count;
            } else if ((*value & LocalRule::hasCategory) == 0) {
                *value |= bits;
                ++count;
            } else {
                // A name in two enabled lists belongs to the later one.
                *value = static_cast<std::uint8_t>((*value & ~LocalRule::categoryBits) | bits);
            }
        }
    }
    configuration.categoryNameCount = count;
}

void BlocklistEngine::applyCustomRules(const std::vector<std::string>& blocklist,
                                       const std::vector<std::string>& allowlist,
                                       Configuration& configuration) {
    // The blocklist goes through the full rule grammar, so an "@@||name^" line in it yields an
    // allow rule, which is marked below with the others.
    ParsedBlocklistRules blocks = parseRules(joinedLines(blocklist));
    // The allowlist has its own parser because a bare name means allow there, while parseRules
    // would make it a block.
    ParsedBlocklistRules allows = BlocklistRuleSyntax::parseAllowlist(allowlist);
    DomainNameSet& names = configuration.localRules;
    // Adds a bit to the name's byte and keeps the bits already there, so a name can carry a
    // category and several custom rules at once.
    auto mark = [&](const DomainNameSet& set, std::uint8_t bit) {
        for (std::string_view name : set) {
            std::uint8_t* value = names.findValue(name);
            if (value == nullptr) {
                names.insert(name, bit);
            } else {
                *value |= bit;
            }
        }
    };
    mark(blocks.exactBlocks, LocalRule::exactBlock);
    mark(blocks.suffixBlocks, LocalRule::suffixBlock);
    mark(blocks.exactAllows, LocalRule::exactAllow);
    mark(blocks.suffixAllows, LocalRule::suffixAllow);
    mark(allows.exactAllows, LocalRule::exactAllow);
    mark(allows.suffixAllows, LocalRule::suffixAllow);
    std::int64_t count = 0;
    // Counts set bits rather than names: a name blocked both exactly and by suffix counts as 2,
    // while the same suffix allow given in both lists sets one bit and counts as 1. The mask
    // leaves the category bits out.
    for (auto it = names.begin(); it != names.end(); ++it)
        count += std::popcount(static_cast<unsigned>(DomainNameSet::valueAt(it) & LocalRule::customRules));
    configuration.customRuleCount = count;
}

BlocklistEngine::Configuration BlocklistEngine::makeConfiguration(
    const std::set<BlocklistCategory>& enabledCategories, const std::vector<std::string>& customBlocklist,
    const std::vector<std::string>& customAllowlist) {
    // Built as a plain local that no other thread sees; the callers wrap it as const before
    // publishing, and it is not changed after that.
    Configuration configuration;
    configuration.enabledCategories = enabledCategories;
    buildCategoryLookup(enabledCategories, configuration);
    applyCustomRules(customBlocklist, customAllowlist, configuration);
    return configuration;
}
