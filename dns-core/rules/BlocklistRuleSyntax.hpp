#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/rules/ParsedBlocklistRules.hpp"

// The text form of blocklist rules: name normalization and validity, the line grammar
// of rule lists (hosts files, Adblock "||name^" rules, "=" exact rules, "*." and bare
// names) and the narrower grammar of the user's allow list. Stateless; BlocklistEngine
// offers these under its own name.
namespace BlocklistRuleSyntax {

// The longest name a rule may hold, in presentation form without the final dot.
inline constexpr std::size_t maximumNameLength = 253;

// White space and newlines in the Unicode sense (tab, line feed to carriage return,
// NEL, every space separator, line and paragraph separators) removed from both ends.
std::string_view trimWhiteSpace(std::string_view text);

// White space and newlines trimmed, full Unicode lower-casing, then
// every leading and trailing "." removed.
std::string normalizeDomain(std::string_view text);

// normalizeDomain without allocating, for the path of every query: the result in
// `buffer`, or nothing when the text holds a non-ASCII byte or does not fit (then
// normalizeDomain gives it).
std::optional<std::string_view> normalizeASCIIDomain(std::string_view text, std::span<char> buffer);

// A normalized name that may be a rule: 1 to 253 characters, at least one ".", and
// labels of 1 to 63 characters from a-z, 0-9, "-" and "_" that neither start nor end
// with "-".
bool isValidDomain(std::string_view name);

// One of the twelve names hosts files map to themselves ("localhost", "0.0.0.0", …).
bool isIgnoredLocalHost(std::string_view name);

// The name of an Adblock rule body (the text after "||" or "@@||"): options after "$"
// dropped, no name when a path or wildcard remains, "^" removed.
std::optional<std::string> extractAdblockDomain(std::string_view body);

// A whole list, one rule per line. Never fails: lines that give no rule are counted.
// Adblock element-hiding and scriptlet rules ("site##.ad", "site#@#…", "site#$#…") are
// page rules, not name rules, and count as ignored.
ParsedBlocklistRules parseRules(std::string_view text);

// The lines of a rule list that give no rule and are no comment ("#", "!", "[…]") or
// blank line: how many, and the first few of them, trimmed, in their order.
struct UnreadableRuleLines {
    std::int64_t count = 0;
    std::vector<std::string> firstLines;
};
UnreadableRuleLines unreadableLines(std::string_view text, std::size_t keptLines);

// The user's allow list, each entry on its own: "=name" an exact allow; "*.name",
// "@@||name^" and a bare name a suffix allow. Entries that give no name are dropped
// without a count, so only the two allow sets of the result are filled.
ParsedBlocklistRules parseAllowlist(const std::vector<std::string>& entries);

// Whether a line of the user's block list (the list grammar) or allow list (parseAllowlist)
// gives a rule: one line, no line break. The same judgement at entry and when
// config.json is read.
bool isCustomListEntry(std::string_view line, bool allowlist);

}  // namespace BlocklistRuleSyntax
