/*
 * Times two static functions of the chat engine, cutToolOutput and requestBody, on inputs built in
 * memory. The three cut benchmarks differ only in the text they repeat and share one timed loop.
 * The request benchmark also calls cutToolOutput, but only while preparing its conversation, so
 * that cost stays out of its figure.
 */
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/AI/Agent/ZembAgentChatEngine.hpp"

// Goals: cutting a 1 MB tool output to 6,000 characters under 10 ms; the request body of a
// turn's 14th step, with six 6,000-character outputs in the conversation, under 2 ms.
namespace {

// Appends whole units until the text holds at least 1,000,000 bytes, so a multi-byte character is
// never split at the end. The 13-byte Turkish unit, for example, is added 76,924 times and gives
// 1,000,012 bytes. The unit must not be empty, or the loop would never end.
std::string megabyte(const std::string& unit) {
    std::string text;
    text.reserve(1'000'000 + unit.size());
    while (text.size() < 1'000'000)
        text += unit;
    return text;
}

// The caller builds the output before this loop starts, so only the cut is timed.
void cut(benchmark::State& state, const std::string& output) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ZembAgentChatEngine::cutToolOutput(output));
}

void BM_CutMegabyteASCII(benchmark::State& state) {
    cut(state, megabyte("x"));
}
void BM_CutMegabyteCombiningAccents(benchmark::State& state) {
    cut(state, megabyte("e\xCC\x81"));  // every character two code points
}
void BM_CutMegabyteTurkish(benchmark::State& state) {
    cut(state, megabyte("ğüşıöç "));
}

// The conversation before the 14th request: 13 rounds of one call and its output, six of
// them 6,000 characters (cut) long.
void BM_RequestBodyOfTheFourteenthStep(benchmark::State& state) {
    nlohmann::json messages = nlohmann::json::array();
    messages.push_back({{"role", "system"}, {"content", std::string(2000, 's')}});
    messages.push_back({{"role", "user"}, {"content", "Find the cheapest flight and book it."}});
    for (int round = 0; round < 13; ++round) {
        // The call and its tool message carry the same id, which ties each output to its call.
        const std::string id = "call_" + std::to_string(round);
        messages.push_back(
            {{"role", "assistant"},
             {"tool_calls", nlohmann::json::array({{{"id", id},
                                                    {"type", "function"},
                                                    {"function", {{"name", "read_page"}, {"arguments", "{}"}}}}})}});
        // Rounds 0 to 5 get the long output. Its quotes and newlines must be escaped in JSON, and
        // its letters are partly multi-byte.
        const std::string output = round < 6 ? ZembAgentChatEngine::cutToolOutput(megabyte("ğ é\"\n"))
                                             : std::string("clicked");
        messages.push_back({{"role", "tool"}, {"tool_call_id", id}, {"name", "read_page"}, {"content", output}});
    }
    nlohmann::json tools = nlohmann::json::array();
    for (int index = 0; index < 8; ++index) {
        tools.push_back(ZembAgentToolDefinition("tool" + std::to_string(index), "Does a thing on the page.",
                                                {{"type", AnySendableValue::string("object")}})
                            .toOpenAIDictionary());
    }
    const ZembAIConfig config{ZembAIProvider::openAI, "https://api.example/v1/chat/completions", "m"};
    for (auto _ : state)
        benchmark::DoNotOptimize(ZembAgentChatEngine::requestBody(config, messages, tools, true));
}

}  // namespace

BENCHMARK(BM_CutMegabyteASCII)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutMegabyteCombiningAccents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutMegabyteTurkish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestBodyOfTheFourteenthStep)->Unit(benchmark::kMillisecond);
