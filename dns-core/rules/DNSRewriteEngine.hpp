#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZembKit/core/Support/ZembSnapshot.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"

// Local overrides from a name, or every name under a "*." domain, to a fixed address.
// Safe to use from any thread; rules are compiled aside and published whole, and a match
// takes no lock.
class DNSRewriteEngine {
public:
    struct MatchResult {
        DNSRewriteRule rule;  // as handed to the engine
        std::string matchedPattern;
        bool operator==(const MatchResult&) const = default;
    };

    explicit DNSRewriteEngine(const std::vector<DNSRewriteRule>& rules = {});

    void updateRules(const std::vector<DNSRewriteRule>& rules);
    int enabledRuleCount() const;
    // An exact rule beats every "*." rule; among "*." rules the longest domain wins.
    std::optional<MatchResult> match(std::string_view domain) const;
    // The same for a name already in DNSNameNormalization::normalized form (a query
    // view's normalizedName()), which is not normalised again.
    std::optional<MatchResult> matchNormalized(std::string_view name) const;

    static std::optional<DNSRewriteAddressFamily> addressFamily(std::string_view target);
    static bool isValidPattern(std::string_view pattern);
    // What makes a rule no rule the engine serves (the pattern, then the target, as
    // isValidPattern and addressFamily judge them); nothing for a rule it serves. The
    // same judgement at entry and when config.json is read.
    static std::optional<std::string> ruleProblem(const DNSRewriteRule& rule);
    // The form under which the engine files a pattern: trimmed, lower-cased, without
    // leading or trailing dots, "*." kept ("*.Home.Test." gives "*.home.test"). Two
    // patterns with the same form are one rule to the engine; nothing when invalid.
    static std::optional<std::string> normalizedPattern(std::string_view pattern);
    // The same form for any text, valid or not: the identity under which rules are added
    // and removed, so "printer.lan." replaces "printer.lan" instead of sitting beside it.
    static std::string normalForm(std::string_view pattern);

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Table = std::unordered_map<std::string, DNSRewriteRule, StringHash, std::equal_to<>>;
    struct CompiledState {
        Table exactRules;
        Table suffixRules;
        int enabledCount = 0;
    };

    // The table a pattern goes to and its key there; validation and compilation share it,
    // so a pattern that validates is always compiled.
    struct PatternKey {
        bool wildcard = false;
        std::string name;
    };
    static std::optional<PatternKey> patternKey(std::string_view pattern);
    static bool isValidLocalHostname(std::string_view name);
    static std::shared_ptr<const CompiledState> compile(const std::vector<DNSRewriteRule>& rules);

    ZembSnapshot<CompiledState> state_;
};
