#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"

namespace {

using json = nlohmann::json;

QApplication& application() {
    static int argc = 1;
    static char name[] = "CreditsViewsBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);  // lives until exit
    return *app;
}

// A new ICU formatter per call, as the views make one.
void formatCredits(benchmark::State& state) {
    const ZembLanguage languages[] = {ZembLanguage::en, ZembLanguage::tr};
    double amount = 1234.56;
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZembCreditsUIFormatter::formatCredits(amount, languages[index & 1]));
        amount += 0.37;
        ++index;
    }
}
BENCHMARK(formatCredits);

// The summary and the open editor over a signed-in store with a budget and two warnings
// (fetched once from the loopback fake gateway). One iteration: a store change, its
// delivery to both blocks, and a paint of both.
void storeChangeRedrawsSummaryAndEditor(benchmark::State& state) {
    application();
    installQtMainThreadPoster();
    ZembTemporaryHome home;
    ZembTestFakeGateway gateway;
    ::setenv("SSL_CERT_FILE", gateway.caCertificate().c_str(), 1);
    ZembBundle::setMain({"ruv.idazezodu.credits-views-bench", "Foo"});
    const json warning = {{"kind", "k"}, {"severity", "warning"}, {"message", "Foo has used 83% of its daily cap."}};
    const json critical = {{"kind", "k"}, {"severity", "critical"}, {"message", "The wallet is nearly empty."}};
    gateway.setScript(
        {{"GET /v1/me",
          {{"json", {{"available_micros", 5000000},
                     {"current_app_budget", {{"app", "Foo"}, {"daily_limit_credits", 50}, {"monthly_limit_credits", 900},
                                             {"spent_today_credits", 41.5}, {"spent_month_credits", 300}}},
                     {"budget_warnings", {warning, critical}}}}}},
         {"GET /v1/ai/models",
          {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()}, {"aliases", json::array()}}}}}});
    ZembCreditsAccountManager manager(home.path() / "account", std::nullopt, gateway.baseURL());
    manager.saveToken("bench");
    const std::shared_ptr<ZembCreditsAccountStore> store = ZembCreditsAccountStore::make(manager);
    bool refreshed = false;
    store->refresh([&refreshed] { refreshed = true; });
    while (!refreshed)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);

    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* summary = new ZembAppBudgetSummaryBlock(QString(), std::nullopt, {}, ZembLanguage::en, &panel);
    auto* editor = new ZembAppBudgetEditorBlock(*store, ZembLanguage::en, &panel);
    layout->addWidget(summary);
    layout->addWidget(editor);
    ZembCreditsStoreObserver observer(*store);
    QObject::connect(&observer, &ZembCreditsStoreObserver::changed,
                     [&] { summary->showStore(*store, ZembLanguage::en); });
    summary->showStore(*store, ZembLanguage::en);
    panel.resize(352, 420);
    panel.show();
    QCoreApplication::processEvents();
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);

    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        store->setLastError(flip ? std::optional<std::string>("HTTP 500: down") : std::nullopt);
        QCoreApplication::sendPostedEvents();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        panel.render(&painter);
    }
    ::unsetenv("SSL_CERT_FILE");
}
BENCHMARK(storeChangeRedrawsSummaryAndEditor)->Unit(benchmark::kMicrosecond);

}  // namespace
