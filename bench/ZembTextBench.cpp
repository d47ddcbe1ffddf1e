/*
 * Measures how long a localization store takes to resolve a text and to load a catalog. A
 * temporary folder is filled with a generated de.json, a store is opened on it, and four
 * benchmarks each send one text through the shared text() helper: English, a plain entry, a
 * filled-in template and a miss. The fifth times reload and preload together.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"

namespace {

namespace fs = std::filesystem;

// A German catalog of 2,000 texts and 200 templates in a folder of its own.
class Catalog {
public:
    Catalog() {
        // The process id in the name keeps parallel runs apart; two Catalogs in one process share
        // the folder and write the same contents.
        folder_ = fs::temp_directory_path() / ("zemb-text-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        nlohmann::json strings = nlohmann::json::object(), templates = nlohmann::json::object();
        for (int i = 0; i < 2000; ++i)
            strings["Setting number " + std::to_string(i)] = "Einstellung " + std::to_string(i);
        for (int i = 0; i < 200; ++i) {
            templates["Blocked {0} of {1} in list " + std::to_string(i)] =
                "{0} von {1} in Liste " + std::to_string(i);
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a store reads it.
        std::ofstream(folder_ / "de.json")
            << nlohmann::json{{"strings", strings}, {"templates", templates}}.dump();
    }
    ~Catalog() {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    ZembLocalizationStore store() const {
        return ZembLocalizationStore({folder_}, [] { return std::vector<fs::path>{}; });
    }

private:
    fs::path folder_;
};

void text(benchmark::State& state, ZembLanguage language, const std::string& en) {
    static Catalog catalog;
    auto store = catalog.store();
    // Done ahead of the loop, so the timing covers resolve() alone.
    store.preloadIfNeeded(language);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.resolve(std::nullopt, en, "Türkçe", language));
}

void BM_English(benchmark::State& state) {
    text(state, ZembLanguage::en, "Setting number 7");
}
void BM_CatalogText(benchmark::State& state) {
    text(state, ZembLanguage::de, "Setting number 1234");
}
void BM_CatalogTemplate(benchmark::State& state) {
    // Fits template 150 with {0} = 5 and {1} = 10.
    text(state, ZembLanguage::de, "Blocked 5 of 10 in list 150");
}
void BM_CatalogMiss(benchmark::State& state) {
    text(state, ZembLanguage::de, "Blocked but not in any catalog");
}
void BM_LoadCatalog(benchmark::State& state) {
    static Catalog catalog;
    auto store = catalog.store();
    for (auto _ : state) {
        store.reloadCatalogs();
        store.preloadIfNeeded(ZembLanguage::de);
    }
}

BENCHMARK(BM_English);
BENCHMARK(BM_CatalogText);
BENCHMARK(BM_CatalogTemplate);
BENCHMARK(BM_CatalogMiss);
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMillisecond);

}  // namespace
