/*
 * Decides whether a name has a local rewrite, and which rules and patterns are fit to serve.
 * compile() sorts a rule list into two hash tables, one keyed by exact name and one by the domain
 * behind "*.", and the finished state then replaces the old one as a unit. A match reads a single
 * state throughout. patternKey is the shared root of validation, normalizedPattern and compile,
 * and it normalises names with the same DNSNameNormalization as match, so table keys and queried
 * names can be compared directly.
 */
#include "dns-core/rules/DNSRewriteEngine.hpp"

#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

DNSRewriteEngine::DNSRewriteEngine(const std::vector<DNSRewriteRule>& rules) : state_(compile(rules)) {}

void DNSRewriteEngine::updateRules(const std::vector<DNSRewriteRule>& rules) {
    state_.publish(compile(rules));
}

int DNSRewriteEngine::enabledRuleCount() const {
    return state_.read().enabledCount;
}

std::optional<DNSRewriteEngine::MatchResult> DNSRewriteEngine::match(std::string_view domain) const {
    return matchNormalized(DNSNameNormalization::normalized(domain));
}

std::optional<DNSRewriteEngine::MatchResult> DNSRewriteEngine::matchNormalized(std::string_view name) const {
    if (name.empty())
        return std::nullopt;
    // The tables are immutable once compiled; the result is a copy.
    const CompiledState& state = state_.read();
    // matchedPattern repeats the pattern as the rule spells it, not the normalised key it was
    // found under.
    auto result = [](const DNSRewriteRule& rule) { return MatchResult{rule, rule.domainPattern}; };
    if (auto it = state.exactRules.find(name); it != state.exactRules.end())
        return result(it->second);
    if (state.suffixRules.empty())
        return std::nullopt;
    // The name itself, then what follows each dot: a.b.c, b.c, c.
    std::string_view suffix = name;
    // Cutting only at dots keeps matches on label borders. With "*.home.test" filed as
    // "home.test", "tv.home.test" misses on itself and hits after one cut, "myhome.test" never
    // hits, and "home.test" hits at once, so a wildcard covers its own domain too. Longer suffixes
    // come first, so the first hit is the most specific.
    for (;;) {
        if (auto it = state.suffixRules.find(suffix); it != state.suffixRules.end())
            return result(it->second);
        auto dot = suffix.find('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        suffix.remove_prefix(dot + 1);
        // Reached only when the name ends in a dot.
        if (suffix.empty())
            return std::nullopt;
    }
}

std::optional<DNSRewriteAddressFamily> DNSRewriteEngine::addressFamily(std::string_view target) {
    // The judgement is made on a trimmed copy; a rule's targetIP itself stays as given.
    std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(target);
    if (trimmed.empty())
        return std::nullopt;
    if (DNSWireCodec::parseIPv4Bytes(trimmed))
        return DNSRewriteAddressFamily::ipv4;
    if (DNSWireCodec::parseIPv6Bytes(trimmed))
        return DNSRewriteAddressFamily::ipv6;
    return std::nullopt;
}

bool DNSRewriteEngine::isValidPattern(std::string_view pattern) {
    return patternKey(pattern).has_value();
}

std::optional<std::string> DNSRewriteEngine::ruleProblem(const DNSRewriteRule& rule) {
    if (!isValidPattern(rule.domainPattern))
        return "its pattern \"" + rule.domainPattern + "\" is no name or *.domain";
    if (!addressFamily(rule.targetIP))
        return "its target \"" + rule.targetIP + "\" is no IPv4 or IPv6 address";
    return std::nullopt;
}

std::optional<std::string> DNSRewriteEngine::normalizedPattern(std::string_view pattern) {
    std::optional<PatternKey> key = patternKey(pattern);
    if (!key)
        return std::nullopt;
    return key->wildcard ? "*." + key->name : std::move(key->name);
}

std::string DNSRewriteEngine::normalForm(std::string_view pattern) {
    if (std::optional<std::string> normalized = normalizedPattern(pattern))
        return *std::move(normalized);
    // Text that is no valid pattern still needs an identity. The "*." is set aside and put back,
    // so a wildcard and a bare name stay distinct here as well.
    const std::string text = ZembUnicode::trimmingWhitespaceAndNewlines(pattern);
    if (std::string_view(text).starts_with("*."))
        return "*." + DNSNameNormalization::normalized(std::string_view(text).substr(2));
    return DNSNameNormalization::normalized(text);
}

std::optional<DNSRewriteEngine::PatternKey> DNSRewriteEngine::patternKey(std::string_view pattern) {
    std::string text = ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(pattern));
    std::string_view rest = text;
    bool wildcard = rest.starts_with("*.");
    // Only one "*." is taken off; a "*" left in the name is refused by isValidLocalHostname.
    if (wildcard)
        rest.remove_prefix(2);
    std::string name = DNSNameNormalization::normalized(rest);
    if (!isValidLocalHostname(name))
        return std::nullopt;
    return PatternKey{wildcard, std::move(name)};
}

// Expects lower-case input, as capitals are refused. A single label such as "printer" passes,
// unlike in BlocklistRuleSyntax::isValidDomain, which wants a dot.
bool DNSRewriteEngine::isValidLocalHostname(std::string_view name) {
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = name.find('.', start);
        std::string_view label =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The empty test must come first, because front() and back() need a character. It also
        // catches doubled dots: in "a..b" the second label is empty.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!allowed)
                return false;
        }
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

std::shared_ptr<const DNSRewriteEngine::CompiledState> DNSRewriteEngine::compile(
    const std::vector<DNSRewriteRule>& rules) {
    auto state = std::make_shared<CompiledState>();
    for (const DNSRewriteRule& rule : rules) {
        if (!rule.isEnabled)
            continue;
        // Also drops rules with an unusable target, so a match never returns a rule whose address
        // cannot be parsed.
        if (ruleProblem(rule))
            continue;
        auto key = patternKey(rule.domainPattern);
        if (!key)
            continue;
        // The last rule for a key wins; every accepted rule counts.
        (key->wildcard ? state->suffixRules : state->exactRules).insert_or_assign(std::move(key->name), rule);
        // Counts rules, not table entries: two enabled rules for "nas.lan" give 2 here but share
        // one entry.
        ++state->enabledCount;
    }
    return state;
}
