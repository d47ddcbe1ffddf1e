/*
 * Checks which rows are offered as the automatic, fast, capable and local quick picks. Each case
 * passes a row list to ZembAIQuickPicks::choose and compares the id in each of the four slots,
 * where an empty slot means no row qualified.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIQuickPicks.hpp"

namespace {

// The API id is the text after the first slash. For an id without a slash, find gives npos, adding
// 1 wraps to 0, and the whole id is used.
ZembUnifiedModelRowItem row(const std::string& id, bool isLocal = false, bool installed = false) {
    ZembUnifiedModelRowItem item;
    item.id = id;
    item.apiModelId = id.substr(id.find('/') + 1);
    item.displayName = id;
    item.isLocal = isLocal;
    item.isInstalledLocally = installed;
    return item;
}

std::optional<std::string> idOf(const std::optional<ZembUnifiedModelRowItem>& pick) {
    return pick ? std::optional<std::string>(pick->id) : std::nullopt;
}

}  // namespace

TEST(ZembAIQuickPicks, CandidateOrderBeatsRowOrder) {
    struct Case {
        const char* name;
        std::vector<ZembUnifiedModelRowItem> rows;
        std::optional<std::string> automatic, fast, capable, local;
    };
    const auto gpt = row("openai/gpt-5-mini");
    // The lists are ordered against the expected picks, so taking the first fitting row would
    // fail: gemini-2.5-flash precedes gpt-5-mini and still loses, and gemma3:12b precedes
    // llama3.2. The row "other/llama3.2" is marked installed but not local, so it must not fill
    // the local slot.
    const std::vector<Case> cases = {
        {"the gateway router wins wherever it stands",
         {gpt, row("google/gemini-2.5-flash"), row("zembrakor/zembrakor-auto")},
         "zembrakor/zembrakor-auto", "openai/gpt-5-mini", std::nullopt, std::nullopt},
        {"without gateway rows auto and fast share gpt-5-mini",
         {row("google/gemini-2.5-flash"), gpt, row("google/gemini-2.5-pro"), row("openai/gpt-5")},
         "openai/gpt-5-mini", "openai/gpt-5-mini", "openai/gpt-5", std::nullopt},
        {"the API id also names a candidate", {row("x/ZEMBRAKOR-AUTO")}, "x/ZEMBRAKOR-AUTO", std::nullopt,
         std::nullopt, std::nullopt},
        {"an installed local row of any provider is the local pick",
         {row("ollama/llama3.2", true), row("lmstudio/mistral", true, true), row("ollama/qwen3:8b", true, true)},
         std::nullopt, std::nullopt, std::nullopt, "lmstudio/mistral"},
        {"without installed rows a known local model",
         {row("ollama/gemma3:12b", true), row("ollama/llama3.2", true), row("other/llama3.2", false, true)},
         std::nullopt, std::nullopt, std::nullopt, "ollama/llama3.2"},
        {"nothing known", {row("some/model")}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"candidates are not trimmed", {row(" openai/gpt-5-mini")}, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZembAIQuickPicks picks = ZembAIQuickPicks::choose(c.rows);
        EXPECT_EQ(idOf(picks.automatic), c.automatic);
        EXPECT_EQ(idOf(picks.fast), c.fast);
        EXPECT_EQ(idOf(picks.capable), c.capable);
        EXPECT_EQ(idOf(picks.local), c.local);
    }
}
