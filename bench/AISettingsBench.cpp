// The AI settings card's model list at the size of a large published catalog: 2,000 catalog
// models and 50 models on local servers. The card rebuilds its rows on every store
// publication and filters them on every keystroke, so goals: building the rows under 8 ms
// (half a 60 Hz frame), filtering them for one typed character under 4 ms.
// The card's own figures (a store publication redrawn) join this file as further benchmarks
// over the same generated catalog.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"

namespace {

constexpr int catalogModels = 2000;
constexpr int localModels = 50;

// Every fifth model runs locally; sort orders repeat so names decide many ties.
ZembAIModelCatalogDocument generatedCatalog() {
    ZembAIModelCatalogDocument document;
    document.catalogVersion = "bench";
    for (int index = 0; index < catalogModels; ++index) {
        const std::string vendor = "vendor" + std::to_string(index % 40);
        ZembAIModelSpec model;
        model.id = vendor + "/model-" + std::to_string(index);
        model.providerId = index % 5 == 0 ? "ollama" : vendor;
        model.apiModelId = "model-" + std::to_string(index);
        model.aliases = {"alias-" + std::to_string(index)};
        model.displayName = (index % 2 == 0 ? "Model " : "model ") + std::to_string(index % 700);
        model.family = "family-" + std::to_string(index % 17);
        model.vendor = "Vendor " + std::to_string(index % 40);
        model.deployment = index % 5 == 0 ? "local" : "cloud";
        model.contextWindow = 128000 + index;
        model.capabilities.toolCalling = index % 2 == 0;
        model.capabilities.vision = index % 3 == 0;
        model.capabilities.reasoning = index % 4 == 0;
        if (index % 5 != 0)
            model.pricing = ZembAIModelPricing{"USD", 0.25 * (index % 20), 2.0 * (index % 9), std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, false};
        else
            model.localSpecs = ZembAILocalModelSpecs{.minRamGb = 4.0 + index % 60,
                                                     .ollamaTag = "local-" + std::to_string(index) + ":8b"};
        model.tags = {"general", "fast", "tools"};
        model.sortOrder = index % 100;
        model.summary = {"Genel amaçlı, hızlı ve araç kullanabilen örnek bir model; ölçüm için üretildi.",
                         "A general-purpose, fast sample model that can call tools; generated for measuring."};
        document.models.push_back(std::move(model));
    }
    return document;
}

// Half matched to local catalog models, half unknown to the catalog.
std::vector<ZembAIDiscoveredLocalModel> generatedLocalModels(const ZembAIModelCatalogDocument& document) {
    std::vector<ZembAIDiscoveredLocalModel> models;
    for (int index = 0; index < localModels; ++index) {
        ZembAIDiscoveredLocalModel model;
        if (index % 2 == 0) {
            const ZembAIModelSpec& match = document.models[static_cast<std::size_t>(index * 5)];
            model.apiModelId = *match.localSpecs->ollamaTag;
            model.catalogMatch = match;
        } else {
            model.apiModelId = "unknown-" + std::to_string(index) + ":latest";
        }
        model.providerId = index % 4 == 1 ? "lmstudio" : "ollama";
        model.id = model.providerId + "/" + model.apiModelId;
        model.displayName = model.apiModelId;
        model.sizeBytes = 4'000'000'000 + index;
        models.push_back(std::move(model));
    }
    return models;
}

const ZembAIModelCatalogDocument& benchCatalog() {
    static const ZembAIModelCatalogDocument document = generatedCatalog();
    return document;
}

const std::vector<ZembAIDiscoveredLocalModel>& benchLocalModels() {
    static const std::vector<ZembAIDiscoveredLocalModel> models = generatedLocalModels(benchCatalog());
    return models;
}

// With the host's memory read from /proc each time, as the card does.
void BM_BuildRows(benchmark::State& state) {
    const auto& document = benchCatalog();
    const auto& local = benchLocalModels();
    std::size_t count = 0;
    for (auto _ : state) {
        const auto rows = ZembUnifiedCatalogBuilder::buildRows(document, local, ZembLanguage::en);
        count = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond);

// The browser's filtered list after one typed character, in the "all" category and in one
// that narrows first. Few rows hold a "q", so nearly every field of every row is searched.
void BM_FilterOneCharacter(benchmark::State& state) {
    const auto rows = ZembUnifiedCatalogBuilder::buildRows(benchCatalog(), benchLocalModels(), ZembLanguage::en);
    const auto category = ZembAIModelFilterCategory::allCases()[static_cast<std::size_t>(state.range(0))];
    std::size_t matched = 0;
    for (auto _ : state) {
        std::vector<const ZembUnifiedModelRowItem*> filtered;
        for (const ZembUnifiedModelRowItem& row : rows) {
            if (row.matches(category, "q"))
                filtered.push_back(&row);
        }
        matched = filtered.size();
        benchmark::DoNotOptimize(filtered.data());
    }
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_FilterOneCharacter)
    ->Arg(ZembAIModelFilterCategory::all)
    ->Arg(ZembAIModelFilterCategory::local)
    ->Unit(benchmark::kMillisecond);

}  // namespace
