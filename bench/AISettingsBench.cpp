// The AI settings card's model list at the size of a large published catalog: 2,000 catalog
// models and 50 models on local servers. The card rebuilds its rows on every store
// publication and filters them on every keystroke, so goals: building the rows under 8 ms
// (half a 60 Hz frame), filtering them for one typed character under 4 ms.
// The card's own figures join this file over the same generated catalog: a keystroke in a
// manual field redrawn and a catalog-store publication redrawn (each under 16 ms, one 60 Hz
// frame). A keystroke in the model browser's search over 5,000 models is timed whole: the
// key event, the filter, the list laid out again and the browser painted (goal: 8 ms on an
// idle core).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <fstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestAIModelServer.hpp"
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"

namespace {

constexpr int catalogModels = 2000;
constexpr int largeCatalogModels = 5000;
constexpr int localModels = 50;

// Every fifth model runs locally; sort orders repeat so names decide many ties.
ZembAIModelCatalogDocument generatedCatalog(int count = catalogModels) {
    ZembAIModelCatalogDocument document;
    document.catalogVersion = "bench";
    for (int index = 0; index < count; ++index) {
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

// The card over the generated catalog: a catalog store whose registry reads it as its
// fallback (the catalog address refuses at once), a signed-out credits store, no local
// servers. The host's setting lives in `config`. Made once, lives for the whole run.
struct BenchCard {
    ZembAIModelCatalogDocument document;
    ZembTemporaryHome home;
    ZembTestRefusingPort refusing;
    std::unique_ptr<ZembAIModelRegistry> registry;
    std::shared_ptr<ZembAIModelCatalogStore> catalogStore;
    std::unique_ptr<ZembCreditsAccountManager> manager;
    std::shared_ptr<ZembCreditsAccountStore> creditsStore;
    ZembAIConfig config = ZembAIConfig::make(ZembAIProvider::openAI);
    std::unique_ptr<ZembAIUnifiedSettingsCard> card;

    explicit BenchCard(ZembAIModelCatalogDocument catalog = benchCatalog()) : document(std::move(catalog)) {
        static int argc = 1;
        static char name[] = "AISettingsBench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication* application = new QApplication(argc, argv);  // lives until exit
        (void)application;
        installQtMainThreadPoster();
        const auto fallback = home.path() / "catalog.json";
        std::ofstream(fallback) << document.encoded().dump();
        registry = std::make_unique<ZembAIModelRegistry>(home.path() / "AI", refusing.baseURL() + "/models.json", nullptr,
                                                         fallback);
        catalogStore = ZembAIModelCatalogStore::make(*registry, refusing.baseURL(), refusing.baseURL() + "/v1");
        bool loaded = false;
        catalogStore->refresh(false, false, [&loaded] { loaded = true; });
        while (!loaded)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        manager = std::make_unique<ZembCreditsAccountManager>(home.path() / "account", std::nullopt,
                                                              refusing.baseURL());
        creditsStore = ZembCreditsAccountStore::make(*manager);
        card = std::make_unique<ZembAIUnifiedSettingsCard>(
            ZembAIUnifiedSettingsCard::ConfigBinding{[this] { return config; },
                                                     [this](const ZembAIConfig& value) { config = value; }},
            false, [](const std::string&) { return true; }, [] { return true; }, nullptr, QColor(0x38, 0xE8, 0xFF),
            ZembLanguage::en, *creditsStore, *catalogStore);
        card->resize(560, 900);
    }
    bool loaded() const { return catalogStore->document().get().models.size() == document.models.size(); }
    // Every queued render done.
    void settle() const {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

BenchCard& benchCard() {
    static BenchCard* made = new BenchCard;  // lives until exit
    return *made;
}

void typeKey(QWidget& field, Qt::Key key, const QString& text) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(&field, &event);
    }
}

// One keystroke in the manual endpoint field (a character, then its deletion, in turn): the
// whole setting written, the card's rows rebuilt from the stores and every section drawn
// again, then the card painted. Goal: under 16 ms, one 60 Hz frame.
void BM_ManualFieldKeystroke(benchmark::State& state) {
    BenchCard& fixture = benchCard();
    if (!fixture.loaded()) {
        state.SkipWithError("the generated catalog did not load");
        return;
    }
    ZembAIUnifiedSettingsCard& card = *fixture.card;
    card.uiState().setShowAdvancedSettings(true);
    fixture.settle();
    auto* field = card.findChild<QLineEdit*>(QStringLiteral("endpointField"));
    if (!field) {
        state.SkipWithError("no endpoint field");
        return;
    }
    bool typed = false;
    for (auto _ : state) {
        const std::uint64_t renders = card.renderCount();
        typed = !typed;
        typeKey(*field, typed ? Qt::Key_X : Qt::Key_Backspace, typed ? QStringLiteral("x") : QString());
        fixture.settle();
        if (card.renderCount() == renders) {
            state.SkipWithError("the keystroke did not redraw the card");
            return;
        }
        benchmark::DoNotOptimize(card.grab());
    }
    state.counters["rows"] = static_cast<double>(card.rows().size());
}
BENCHMARK(BM_ManualFieldKeystroke)->Unit(benchmark::kMillisecond);

// One catalog-store publication (a refresh starting publishes that it syncs) reaching the
// card: the store adapter's one change per turn, the rows rebuilt, every section drawn again
// and the card painted; with the model browser collapsed (0) and expanded over all 2,050 rows
// (1). The refresh's later publications are waited out untimed. Goal: under 16 ms.
void BM_CatalogPublication(benchmark::State& state) {
    BenchCard& fixture = benchCard();
    if (!fixture.loaded()) {
        state.SkipWithError("the generated catalog did not load");
        return;
    }
    ZembAIUnifiedSettingsCard& card = *fixture.card;
    card.uiState().setShowAdvancedSettings(false);
    card.uiState().setShowAllModels(state.range(0) == 1);
    fixture.settle();
    for (auto _ : state) {
        const std::uint64_t renders = card.renderCount();
        bool done = false;
        fixture.catalogStore->refresh(false, false, [&done] { done = true; });
        fixture.settle();
        if (card.renderCount() == renders) {
            state.SkipWithError("the publication did not redraw the card");
            return;
        }
        benchmark::DoNotOptimize(card.grab());
        state.PauseTiming();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        fixture.settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(card.rows().size());
}
BENCHMARK(BM_CatalogPublication)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One keystroke in the model browser's search over 5,000 catalog models (a character, then
// its deletion, in turn), timed whole: the key event, the rows of the last render filtered
// again, the list laid out over the rows it shows and the browser painted. Arg 0: a character
// that matches almost nothing ("q"); 1: one that matches nearly every row ("e"). Goal: 8 ms.
void BM_SearchKeystroke(benchmark::State& state) {
    static BenchCard* large = new BenchCard(generatedCatalog(largeCatalogModels));  // lives until exit
    BenchCard& fixture = *large;
    if (!fixture.loaded()) {
        state.SkipWithError("the generated catalog did not load");
        return;
    }
    ZembAIUnifiedSettingsCard& card = *fixture.card;
    card.uiState().setShowAdvancedSettings(false);
    card.uiState().setShowAllModels(true);
    card.uiState().setSearchQuery(QString());
    fixture.settle();
    auto* field = card.findChild<QLineEdit*>(QStringLiteral("searchField"));
    if (!field) {
        state.SkipWithError("no search field");
        return;
    }
    // The list measured once at its width, as the first showing does.
    QWidget& browser = card.modelBrowserSection();
    benchmark::DoNotOptimize(card.grab());
    const QString character = state.range(0) == 1 ? QStringLiteral("e") : QStringLiteral("q");
    const std::uint64_t renders = card.renderCount();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        typeKey(*field, typed ? Qt::Key_unknown : Qt::Key_Backspace, typed ? character : QString());
        fixture.settle();
        // What a keystroke repaints: the browser (field, pills and list).
        benchmark::DoNotOptimize(browser.grab());
    }
    if (card.renderCount() != renders)
        state.SkipWithError("a keystroke built the rows again");
    state.counters["rows"] = static_cast<double>(card.rows().size());
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
