#pragma once

#include <cstdint>

#include "dns-core/rules/DomainNameSet.hpp"

// The result of parsing a rule list: four sets of normalized, valid names and the
// number of lines that gave no rule.
struct ParsedBlocklistRules {
    DomainNameSet exactBlocks;   // the name itself only
    DomainNameSet suffixBlocks;  // the name and every name under it
    DomainNameSet exactAllows;
    DomainNameSet suffixAllows;
    std::int64_t ignoredLineCount = 0;

    // The four set sizes; ignored lines are not rules.
    std::int64_t totalRuleCount() const;

    bool operator==(const ParsedBlocklistRules&) const = default;
};
