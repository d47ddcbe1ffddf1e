// Rule lists come from anywhere: parsing must never crash, and every name it keeps
// must be normalized and valid. The allow-list grammar and the verdict get the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedBlocklistRules rules = BlocklistRuleSyntax::parseRules(text);
    for (const DomainNameSet* set :
         {&rules.exactBlocks, &rules.suffixBlocks, &rules.exactAllows, &rules.suffixAllows}) {
        for (std::string_view name : *set) {
            if (!BlocklistRuleSyntax::isValidDomain(name) ||
                BlocklistRuleSyntax::normalizeDomain(name) != name)
                std::abort();
        }
    }
    BlocklistRuleSyntax::parseAllowlist({std::string(text)});
    BlocklistEngine engine({BlocklistCategory::ads}, {std::string(text)}, {std::string(text)});
    engine.setRemoteList("id", "list", std::move(rules));
    engine.evaluate(text);
    return 0;
}
