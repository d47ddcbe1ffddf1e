// The AI model catalog at the size of a large published catalog: 2,000 models, about 3.5 MB.
// Goals: decoding costs at most 1.5 × nlohmann::json::parse alone on the same bytes; looking
// up the last model by id takes at most 1 ms; a store refresh of that catalog keeps the main
// thread's longest stall under 16 ms (decoding and file work run on workers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"

namespace {

// Generates one synthetic catalog and measures four things over it: plain JSON parsing as a
// baseline, decoding into the catalog document, finding a model by id, and a full store refresh.
// The models are a pure function of their index, so runs compare like with like. The text is built
// once and shared: the first benchmarks read it from memory, while the refresh benchmark writes it
// to a cache folder and lets a registry load it. That last one also replaces the main-thread
// poster for its duration and has to put it back.
nlohmann::json generatedModel(int index) {
    // The vendor repeats every 40 models but the index does not, so ids are unique: 1999 gives
    // vendor39/model-1999.
    const std::string id = "vendor" + std::to_string(index % 40) + "/model-" + std::to_string(index);
    nlohmann::json capabilities = nlohmann::json::object();
    // Mixes true and false by index and key length. For index 0, "vision" has 6 letters and 6 % 3
    // is 0, so it is true, while "jsonMode" has 8 and is false.
    for (const char* key : {"toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs",
                            "jsonMode", "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse",
                            "codeExecution", "pdfInput", "audioInput", "audioOutput"})
        capabilities[key] = (index + std::string(key).size()) % 3 == 0;
    // In nlohmann's brace syntax a list made up of pairs that start with a string becomes an
    // object, and other lists become arrays. That is why "aliases", two plain strings, comes out
    // as an array.
    return {{"id", id},
            {"providerId", "vendor" + std::to_string(index % 40)},
            {"apiModelId", "model-" + std::to_string(index)},
            {"aliases", {"alias-" + std::to_string(index), "m" + std::to_string(index)}},
            {"displayName", "Model " + std::to_string(index)},
            {"family", "family-" + std::to_string(index % 17)},
            {"vendor", "Vendor " + std::to_string(index % 40)},
            {"tier", "medium"},
            {"deployment", index % 5 == 0 ? "local" : "cloud"},
            {"status", "active"},
            {"releaseDate", "2026-06-01"},
            {"knowledgeCutoff", "2026-01"},
            {"license", "proprietary"},
            {"contextWindow", 128000 + index},
            {"maxOutputTokens", 16384},
            {"defaultMaxOutputTokens", 4096},
            {"defaultTemperature", 0.7},
            {"supportsTemperature", true},
            {"usesMaxCompletionTokens", index % 2 == 0},
            {"modalities", {{"input", {"text", "image"}}, {"output", {"text"}}}},
            {"capabilities", capabilities},
            {"reasoningEffortLevels", {"low", "medium", "high"}},
            {"pricing", {{"currency", "USD"}, {"inputPer1M", 1.25}, {"outputPer1M", 10.0}, {"cachedInputPer1M", 0.125},
                         {"freeTierAvailable", false}}},
            {"performance", {{"speedTier", "fast"}, {"tokensPerSecEstimate", 120}, {"qualityScore", 80},
                             {"codingScore", 78}}},
            {"localSpecs", {{"parameterSizeB", 8.0}, {"minRamGb", 8.0}, {"recommendedRamGb", 16.0},
                            {"quantizations", {"q4_K_M", "q8_0"}}, {"ollamaTag", "model:" + std::to_string(index)}}},
            {"recommendedFor", {"chat", "coding", "agents"}},
            {"tags", {"general", "fast", "tools"}},
            {"sortOrder", index},
            {"summary", {{"tr", "Genel amaçlı, hızlı ve araç kullanabilen örnek bir model; ölçüm için üretildi."},
                         {"en", "A general-purpose, fast sample model that can call tools; generated for measuring."}}},
            {"strengths", {{"tr", {"Hızlı yanıt", "Uzun bağlam", "Araç çağrısı"}},
                           {"en", {"Fast answers", "Long context", "Tool calls"}}}},
            {"limitations", {{"tr", {"Örnek değerler"}}, {"en", {"Sample values"}}}}};
}

const std::string& generatedCatalog() {
    // Built on the first call and kept until exit. The benchmarks call this before their loops, so
    // generating the text is not timed.
    static const std::string text = [] {
        nlohmann::json models = nlohmann::json::array();
        for (int index = 0; index < 2000; ++index)
            models.push_back(generatedModel(index));
        // The empty provider list is spelled array() because bare braces would give null.
        nlohmann::json catalog = {{"schemaVersion", 1},   {"catalogVersion", "bench"}, {"updatedAt", "2026-12-01T00:00:00Z"},
                                  {"ttlSeconds", 21600}, {"source", "bench"},        {"providers", nlohmann::json::array()},
                                  {"models", models}};
        return catalog.dump();
    }();
    return text;
}

void NlohmannParseAlone(benchmark::State& state) {
    // The same string CatalogDecode reads, which is what makes the ratio of the two times
    // meaningful.
    const std::string& text = generatedCatalog();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    // Set after the loop, so it adds nothing to the timing; it shows the input size beside the
    // result.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(NlohmannParseAlone)->Unit(benchmark::kMillisecond);

void CatalogDecode(benchmark::State& state) {
    const std::string& text = generatedCatalog();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZembAIModelCatalogDocument::decode(text));
}
BENCHMARK(CatalogDecode)->Unit(benchmark::kMillisecond);

void ModelLookupOfTheLast(benchmark::State& state) {
    const auto document = ZembAIModelCatalogDocument::decode(generatedCatalog());
    // The last entry is the worst case for a search that walks the list from the front. The id is
    // copied once, outside the timed loop.
    const std::string last = document.models.back().id;
    for (auto _ : state)
        benchmark::DoNotOptimize(document.model(last));
}
BENCHMARK(ModelLookupOfTheLast)->Unit(benchmark::kMicrosecond);

// Every piece of main-thread work is timed; the counter is the longest one of a refresh that
// reads the catalog from the cache (no network: the address is not one the registry asks).
void StoreRefreshLongestMainThreadStall(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's cache.
    const fs::path cache = fs::temp_directory_path() / ("zemb-ai-catalog-bench-" + std::to_string(::getpid()));
    // Must be in place before the first registry is made over this folder, as the refresh is meant
    // to find it there.
    ZembAtomicFile::write(cache / "models.json", generatedCatalog());
    ::setenv("ZEMBRAKOR_AI_MODELS_URL", "http://catalog.invalid/models.json", 1);
    double longest = 0;
    // Wraps each posted piece of work in a timer on the main loop. The wrapper holds a reference
    // to the local above, so it must not stay installed after this function returns.
    ZembMainThread::installPoster([&longest](ZembMainThread::Work work) {
        ZembRunLoop::main().post([&longest, work = std::move(work)] {
            const auto start = std::chrono::steady_clock::now();
            work();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        });
    });
    for (auto _ : state) {
        // A new registry and store for each pass, so a refresh does not start from objects an
        // earlier pass has filled.
        ZembAIModelRegistry registry(cache);
        const auto start = std::chrono::steady_clock::now();
        auto store = ZembAIModelCatalogStore::make(registry);  // reads the small shipped catalog
        bool done = false;
        store->refresh(false, false, [&done] { done = true; });
        // Making the store and starting the refresh run directly on this thread and do not pass
        // through the poster, so their time is taken by hand and counts as one stall.
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Runs the posted work until the completion callback sets the flag, for at most 60
        // seconds.
        ZembRunLoop::main().runUntil([&done] { return done; }, std::chrono::seconds(60));
        state.PauseTiming();
        store.reset();  // the shared store lives for the whole process: not a stall of a refresh
        state.ResumeTiming();
    }
    // Takes the wrapper out while the variable it refers to still exists.
    ZembMainThread::installPoster(nullptr);
    // The figure to hold against the 16 ms goal. The time the library reports is that of a whole
    // refresh, waiting included.
    state.counters["longestStallMs"] = longest;
    fs::remove_all(cache);
}
// A fixed five passes instead of a count chosen by the library; the counter is the maximum over
// all of them, not an average.
BENCHMARK(StoreRefreshLongestMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
