/*
 * Fills the quick-pick tiles from ranked id lists, except that the local tile first looks for an
 * installed model. The picks are made independently, so one row can fill several tiles.
 */
#include "ZembKit/core/AI/Catalog/ZembAIQuickPicks.hpp"

#include <initializer_list>
#include <string_view>

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

std::optional<ZembUnifiedModelRowItem> pick(const std::vector<ZembUnifiedModelRowItem>& rows,
                                            std::initializer_list<std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        for (const ZembUnifiedModelRowItem& row : rows) {
            // Only the row's side is lower-cased, so candidates must be written in lower case to
            // match.
            if (ZembUnicode::lowercased(row.id) == candidate || ZembUnicode::lowercased(row.apiModelId) == candidate)
                return row;
        }
    }
    return std::nullopt;
}

}  // namespace

ZembAIQuickPicks ZembAIQuickPicks::choose(const std::vector<ZembUnifiedModelRowItem>& rows) {
    ZembAIQuickPicks picks;
    // If the last candidate is the only one present, the automatic and fast tiles both show it.
    picks.automatic = pick(rows, {"zembrakor/zembrakor-auto", "zembrakor-auto", "openai/gpt-5-mini"});
    picks.fast = pick(rows, {"openai/gpt-5-mini", "google/gemini-2.5-flash"});
    picks.capable = pick(rows, {"anthropic/claude-sonnet-4-5", "openai/gpt-5", "google/gemini-2.5-pro"});
    for (const ZembUnifiedModelRowItem& row : rows) {
        if (row.isLocal && row.isInstalledLocally) {
            picks.local = row;
            break;
        }
    }
    // This fallback does not require the model to be installed.
    if (!picks.local)
        picks.local = pick(rows, {"ollama/qwen3:8b", "ollama/llama3.2", "ollama/gemma3:12b"});
    return picks;
}
