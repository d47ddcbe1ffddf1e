/*
 * Adds up four set sizes; a name in two sets counts twice.
 */
#include "dns-core/rules/ParsedBlocklistRules.hpp"

std::int64_t ParsedBlocklistRules::totalRuleCount() const {
    return static_cast<std::int64_t>(exactBlocks.size() + suffixBlocks.size() + exactAllows.size() +
                                     suffixAllows.size());
}
