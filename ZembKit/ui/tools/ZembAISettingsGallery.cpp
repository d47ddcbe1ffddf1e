// The AI settings card for review.
//   ZembAISettingsGallery --out DIR        one PNG per named state (ai-card-<state>.png), the
//                                          card over real stores fed by the tests' fake servers.
//   ZembAISettingsGallery --interactive    the card in a window over the real catalog and
//                                          credits stores and the same fakes; {"window":"shown"}
//                                          once its loop runs, then every change of the setting
//                                          as one line of JSON on stdout.
// SIGTERM, SIGINT and SIGHUP end either mode as closing the window does: the fake servers
// stop and the temporary folders are removed.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/core/tests/support/ZembTestAIModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelSearchField.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/tools/ZembAISettingsGalleryHost.hpp"
#include "ZembKit/ui/tools/ZembAISettingsGallerySections.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const ZembProductPalette ground = ZembProductPalette::allCases().front();
const QColor accent = QColor::fromRgb(0x38, 0xE8, 0xFF);
// The width a host's settings pane gives the card, and the card's narrowest.
constexpr int cardWidth = 560;
constexpr int minimumCardWidth = 420;
constexpr double galleryHostMemoryGB = 8;

// Set once a termination signal arrived: whatever is left undone is skipped.
std::atomic<bool> terminating{false};
int terminationPipe[2] = {-1, -1};

void noteTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

// The signal only writes a byte; the loop reads it and quits, so every owner's destructor
// runs on the way out (a signal's default action would leave the servers and folders).
void endOnTerminationSignals() {
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        while (::read(terminationPipe[0], &byte, 1) > 0) {
        }
        terminating = true;
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool runUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired() || terminating)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

json model(const std::string& id, const std::string& provider, const std::string& deployment, const std::string& name,
           const std::string& vendor, std::optional<double> input, std::optional<double> output, bool vision,
           bool reasoning, const std::string& summaryEn, const std::string& summaryTr, std::int64_t sortOrder) {
    json spec = zembTestAIModel(id, provider, deployment);
    spec["apiModelId"] = id.substr(id.find('/') + 1);
    spec["displayName"] = name;
    spec["vendor"] = vendor;
    spec["capabilities"]["vision"] = vision;
    spec["capabilities"]["reasoning"] = reasoning;
    spec["summary"] = {{"en", summaryEn}, {"tr", summaryTr}};
    spec["sortOrder"] = sortOrder;
    spec["tags"] = json::array({provider});
    if (input || output)
        spec["pricing"] = {{"currency", "USD"},
                           {"inputPer1M", input ? json(*input) : json(nullptr)},
                           {"outputPer1M", output ? json(*output) : json(nullptr)},
                           {"freeTierAvailable", false}};
    return spec;
}

json localModel(const std::string& tag, const std::string& name, const std::string& vendor, double minRam,
                bool vision, bool reasoning, const std::string& summaryEn, const std::string& summaryTr,
                std::int64_t sortOrder) {
    json spec = model("ollama/" + tag, "ollama", "local", name, vendor, 0.0, 0.0, vision, reasoning, summaryEn,
                      summaryTr, sortOrder);
    spec["localSpecs"] = {{"minRamGb", minRam}, {"recommendedRamGb", minRam * 1.5}, {"ollamaTag", tag}};
    return spec;
}

// A catalog like the service's: the gateway's router, the well-known cloud models and three
// Ollama models, one of them larger than the gallery's 8 GB host.
json galleryCatalog() {
    json document = zembTestAICatalog({
        model("zembrakor/zembrakor-auto", "zembrakor", "cloud", "Zembrakor Auto", "Zembrakor", 1.0, 4.0, true, false,
              "", "", 0),
        model("openai/gpt-5-mini", "openai", "cloud", "GPT-5 mini", "OpenAI", 0.25, 2.0, true, true,
              "Fast, low-cost reasoning for everyday work.", "Günlük işler için hızlı ve ekonomik akıl yürütme.", 1),
        model("google/gemini-2.5-flash", "google", "cloud", "Gemini 2.5 Flash", "Google", 0.3, 2.5, true, true,
              "Quick answers with a very long context.", "Çok uzun bağlamla hızlı yanıtlar.", 2),
        model("anthropic/claude-sonnet-4-5", "anthropic", "cloud", "Claude Sonnet 4.5", "Anthropic", 3.0, 15.0, true,
              true, "Careful coding and long multi-step tasks.", "Özenli kodlama ve uzun, çok adımlı görevler.", 3),
        model("openai/gpt-5", "openai", "cloud", "GPT-5", "OpenAI", 1.25, 10.0, true, true,
              "OpenAI's most capable model for deep analysis.", "Derin analiz için OpenAI'ın en güçlü modeli.", 4),
        model("google/gemini-2.5-pro", "google", "cloud", "Gemini 2.5 Pro", "Google", 1.25, 10.0, true, true,
              "Strong reasoning over documents, code and images.",
              "Belgeler, kod ve görseller üzerinde güçlü akıl yürütme.", 5),
        model("openai/o4-premium", "openai", "cloud", "o4 Premium", "OpenAI", 15.0, 60.0, false, true,
              "The deepest reasoning, for the hardest problems.", "En zor problemler için en derin akıl yürütme.", 6),
        localModel("qwen3:8b", "Qwen3 8B", "Alibaba", 8, false, true, "A thinking model that runs on most laptops.",
                   "Çoğu dizüstünde çalışan, düşünen bir model.", 1),
        localModel("llama3.2", "Llama 3.2 3B", "Meta", 4, false, false, "Small and quick for short everyday tasks.",
                   "Kısa günlük işler için küçük ve hızlı.", 2),
        localModel("gemma3:12b", "Gemma 3 12B", "Google", 16, true, false, "Sees images; needs a roomy machine.",
                   "Görselleri anlar; geniş bellekli bir makine ister.", 3),
    });
    document["providers"] = {zembTestAIProvider("zembrakor"), zembTestAIProvider("openai"),
                             zembTestAIProvider("anthropic"), zembTestAIProvider("google"),
                             zembTestAIProvider("ollama", "local")};
    return document;
}

// Real stores over the fakes in a temporary home: the catalog service (HTTPS), an Ollama
// server with two installed models (one the catalog knows), a refusing LM Studio port and the
// credits gateway with no account signed in.
struct Servers {
    Servers() {
        {
            std::ofstream out(trust);
            for (const auto& path : {catalog.caCertificate(), gateway.caCertificate()}) {
                std::ifstream in(path);
                out << in.rdbuf() << '\n';
            }
        }
        ::setenv("SSL_CERT_FILE", trust.c_str(), 1);
        ::setenv("ZEMBRAKOR_AI_MODELS_URL", (catalog.baseURL() + "/models.json").c_str(), 1);
        ::setenv("ZEMBRAKOR_API_URL", gateway.baseURL().c_str(), 1);
        catalog.serveFile("/models.json", galleryCatalog().dump(), "\"gallery-1\"");
        ollama.setReply("/api/tags", {{"json", {{"models",
                                                 {{{"name", "qwen3:8b"}, {"size", 5'200'000'000LL}},
                                                  {{"name", "mistral-nemo:12b"}, {"size", 7'100'000'000LL}}}}}}});
        gateway.setScript({{"GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000},
                                                             {"providers", json::array()},
                                                             {"aliases", json::array()}}}}}});
        catalogStore = ZembAIModelCatalogStore::make(registry, ollama.baseURL(), lmStudio.baseURL() + "/v1");
        creditsStore = ZembCreditsAccountStore::make(manager);
    }
    ~Servers() {
        // Work the stores started still runs on workers with the registry and the manager:
        // a window closed (or a signal) right after it opened must not take them away first.
        QDeadlineTimer deadline(60000);
        while ((catalogStore->isSyncing().get() || creditsStore->isRefreshing().get()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        for (const char* variable : {"SSL_CERT_FILE", "ZEMBRAKOR_AI_MODELS_URL", "ZEMBRAKOR_API_URL"})
            ::unsetenv(variable);
    }
    bool loadCatalog() {
        bool done = false;
        catalogStore->refresh(true, true, [&done] { done = true; });
        return runUntil([&done] { return done; });
    }

    ZembTemporaryHome home;
    ZembTestAIModelServer catalog{ZembTestAIModelServer::Scheme::https};
    ZembTestAIModelServer ollama{ZembTestAIModelServer::Scheme::http};
    ZembTestRefusingPort lmStudio;
    ZembTestFakeGateway gateway;
    fs::path trust = home.path() / "trust.pem";
    ZembAIModelRegistry registry{home.path() / "AI"};
    ZembCreditsAccountManager manager{home.path() / "account", std::nullopt, gateway.baseURL()};
    std::shared_ptr<ZembAIModelCatalogStore> catalogStore;
    std::shared_ptr<ZembCreditsAccountStore> creditsStore;
};

// The card over a host that keeps its setting in memory and its key in the keyring.
std::unique_ptr<ZembAIUnifiedSettingsCard> makeCard(Servers& servers, ZembAISettingsGalleryHost& host,
                                                    std::optional<ZembLanguage> language) {
    std::unique_ptr<ZembAIUnifiedSettingsCard> card(
        host.makeCard(accent, language, *servers.creditsStore, *servers.catalogStore));
    card->setHostMemoryGB(galleryHostMemoryGB);
    return card;
}

// The card on the kit's ground, padded, at a width.
bool save(ZembAIUnifiedSettingsCard& card, int width, const QString& path) {
    ZembGroundBackground page(ground);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(&card);
    const int pageWidth = width + 28;
    page.resize(pageWidth, page.sizeHint().height());
    page.show();
    settle();
    page.resize(pageWidth, layout->totalHeightForWidth(pageWidth));
    settle();
    // The resting look: no control shows the focus ring the window gave its first one.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    const bool saved = page.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    layout->removeWidget(&card);
    card.setParent(nullptr);
    return saved;
}

void type(QLineEdit& field, const QString& text) {
    field.setFocus();
    for (QChar character : text) {
        for (QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(kind, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QApplication::sendEvent(&field, &event);
        }
    }
    field.clearFocus();
}

int writeShots(const QString& folder) {
    fs::create_directories(folder.toStdString());
    ZembBundle::setMain({"ruv.idazezodu.ai-settings-gallery", "ZembDNS"});
    Servers servers;
    if (!servers.loadCatalog()) {
        std::fprintf(stderr, "the catalog did not load\n");
        return 1;
    }
    bool ok = ZembAISettingsGallerySections::useTestKeyring();
    auto shot = [&](const char* name, std::optional<ZembLanguage> language, ZembAIConfig config, int width,
                    const std::function<void(ZembAIUnifiedSettingsCard&)>& prepare) {
        if (terminating) {
            ok = false;
            return;
        }
        ZembAISettingsGalleryHost host(config);
        auto card = makeCard(servers, host, language);
        prepare(*card);
        settle();
        ok &= save(*card, width, folder + QStringLiteral("/ai-card-") + QString::fromLatin1(name) + ".png");
    };
    const ZembAIConfig onGateway = ZembAIConfig::make(ZembAIProvider::zembrakorCredits, std::nullopt, "zembrakor-auto");
    const ZembAIConfig onMini = ZembAIConfig::make(ZembAIProvider::openAI, std::nullopt, "gpt-5-mini");
    const ZembAIConfig onQwen = ZembAIConfig::make(ZembAIProvider::ollamaLocal, std::nullopt, "qwen3:8b");
    auto none = [](ZembAIUnifiedSettingsCard&) {};
    auto browseLocal = [](ZembAIUnifiedSettingsCard& card) {
        card.uiState().setShowAllModels(true);
        card.uiState().setSelectedCategory(ZembAIModelFilterCategory::local);
    };
    shot("quick-picks", std::nullopt, onGateway, cardWidth, none);
    shot("quick-picks-tr", ZembLanguage::tr, onMini, cardWidth, none);
    shot("quick-picks-narrow-tr", ZembLanguage::tr, onGateway, minimumCardWidth, none);
    shot("fresh", std::nullopt, ZembAIConfig::make(ZembAIProvider::ollamaLocal, std::nullopt, ""), cardWidth, none);
    shot("browser-search", std::nullopt, onMini, cardWidth, [](ZembAIUnifiedSettingsCard& card) {
        card.uiState().setShowAllModels(true);
        card.uiState().setSelectedCategory(ZembAIModelFilterCategory::cloud);
        if (ZembAIModelSearchField* field = card.modelBrowserSection().searchField())
            type(field->lineEdit(), QStringLiteral("gpt"));
    });
    shot("rows-local", std::nullopt, onQwen, cardWidth, browseLocal);
    shot("rows-local-narrow-tr", ZembLanguage::tr, onQwen, minimumCardWidth, browseLocal);
    shot("browser-empty", std::nullopt, onMini, cardWidth, [](ZembAIUnifiedSettingsCard& card) {
        card.uiState().setShowAllModels(true);
        if (ZembAIModelSearchField* field = card.modelBrowserSection().searchField())
            type(field->lineEdit(), QStringLiteral("no such model"));
    });
    ok &= ZembAISettingsGallerySections::writeShots(shot, cardWidth, minimumCardWidth, servers.gateway, servers.manager,
                                                    *servers.creditsStore);
    return ok ? 0 : 1;
}

int runWindow() {
    ZembBundle::setMain({"ruv.idazezodu.ai-settings-gallery", "ZembDNS"});
    Servers servers;
    // Each setting the card writes, as one line of JSON.
    ZembAISettingsGalleryHost host(ZembAIConfig::make(ZembAIProvider::ollamaLocal), [](const std::string& line) {
        std::puts(line.c_str());
        std::fflush(stdout);
    });
    auto card = makeCard(servers, host, std::nullopt);
    ZembGroundBackground window(ground);
    window.setWindowTitle(QStringLiteral("AI settings card"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page paints nothing, so the ground shows through. Made with its parent: a page made
    // as a window and marked translucent keeps a window's alpha format, which X11 draws black
    // with ghosted, doubled parts once it is inside the scroll area.
    auto* page = new QWidget(scroll->viewport());
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(14, 14, 14, 14);
    pageLayout->addWidget(card.release());
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    window.resize(cardWidth + 28, 760);
    window.show();
    QTimer::singleShot(0, [] {
        std::puts(R"({"window":"shown"})");
        std::fflush(stdout);
    });
    return QApplication::exec();
}

}  // namespace

// Under LeakSanitizer the leak check runs while the application and Qt's own threads are
// whole: at exit it would race those threads' teardown and report their thread data.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define ZEMB_GALLERY_LEAK_CHECK 1
#endif
#endif

namespace {

int checkedForLeaks(int status) {
#ifdef ZEMB_GALLERY_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ZembGlassStyle::apply(ground);
    installQtMainThreadPoster();
    endOnTerminationSignals();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--out"))
        return checkedForLeaks(writeShots(arguments[2]));
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("--interactive"))
        return checkedForLeaks(runWindow());
    std::fprintf(stderr, "usage: %s --out <folder> | --interactive\n", argv[0]);
    return 2;
}
