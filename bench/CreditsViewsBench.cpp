/*
 * Times the drawing of the credits views: formatting an amount, opening the wallet, and redrawing
 * after a store change. Apart from the formatter, the benchmarks share one signed-in store, filled
 * once over loopback, so no iteration asks for a new fetch. A redraw iteration flips the store's
 * last error, delivers the posted Qt events and renders the widget into a QImage, all on the
 * benchmark's own thread.
 */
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
#include "ZembKit/ui/Credits/ZembCreditsHeaderPill.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWalletPopover.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"

namespace {

using json = nlohmann::json;

// QApplication keeps referring to argc and argv for as long as it lives, so both are static. The
// platform is chosen while the application is being constructed, so the variable has to be set
// before that; offscreen lets the benchmarks run without a display.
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
        // The amount moves on each time (1234.56, 1234.93, 1235.30), so no text is asked for twice
        // in a row, and the low bit of the index alternates English and Turkish.
        benchmark::DoNotOptimize(ZembCreditsUIFormatter::formatCredits(amount, languages[index & 1]));
        amount += 0.37;
        ++index;
    }
}
BENCHMARK(formatCredits);

// A signed-in store with a budget and two warnings, fetched once from the loopback fake
// gateway; lives for the whole run.
struct SignedInStore {
    ZembTemporaryHome home;
    ZembTestFakeGateway gateway;
    // Both are made in the constructor body, since the manager needs the gateway's address and
    // should start with the certificate path and the replies already in place. The store is built
    // on the manager, so the manager must outlive it.
    std::unique_ptr<ZembCreditsAccountManager> manager;
    std::shared_ptr<ZembCreditsAccountStore> store;

    SignedInStore() {
        // The application comes before the poster and before the event processing at the end of
        // this constructor.
        application();
        installQtMainThreadPoster();
        ::setenv("SSL_CERT_FILE", gateway.caCertificate().c_str(), 1);
        ZembBundle::setMain({"ruv.idazezodu.credits-views-bench", "Foo"});
        // The figures agree with the budget below: 41.5 spent of a daily 50 is 83 %.
        const json warning = {{"kind", "k"}, {"severity", "warning"}, {"message", "Foo has used 83% of its daily cap."}};
        const json critical = {{"kind", "k"}, {"severity", "critical"}, {"message", "The wallet is nearly empty."}};
        gateway.setScript(
            {{"GET /v1/me",
              {{"json", {{"available_micros", 5000000}, {"held_micros", 20000}, {"email", "a@b.example"},
                         {"current_app_budget", {{"app", "Foo"}, {"daily_limit_credits", 50},
                                                 {"monthly_limit_credits", 900}, {"spent_today_credits", 41.5},
                                                 {"spent_month_credits", 300}}},
                         {"budget_warnings", {warning, critical}}}}}},
             {"GET /v1/ai/models",
              {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()}, {"aliases", json::array()}}}}}});
        manager = std::make_unique<ZembCreditsAccountManager>(home.path() / "account", std::nullopt, gateway.baseURL());
        manager->saveToken("bench");
        store = ZembCreditsAccountStore::make(*manager);
        // The callback writes to this local by reference, so the constructor may not return before
        // it has run. Events are processed meanwhile, because a callback posted to this thread
        // could not arrive if the loop merely slept.
        bool refreshed = false;
        store->refresh([&refreshed] { refreshed = true; });
        while (!refreshed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // One published change, delivered to every view before the next iteration.
    void change(bool& flip) {
        // Successive calls alternate between an error and none, so within one benchmark each call
        // sets a value different from the one before.
        flip = !flip;
        store->setLastError(flip ? std::optional<std::string>("HTTP 500: down") : std::nullopt);
        QCoreApplication::sendPostedEvents();
    }
};

// Built on first use, ahead of the caller's timed loop, so sign-in and fetch stay out of the
// figures. Later benchmarks get the same store, with the last error as the previous one left it.
SignedInStore& signedInStore() {
    static SignedInStore* made = new SignedInStore;  // its gateway lives until exit
    return *made;
}

void paint(QWidget& widget, QImage& image) {
    // Clearing first keeps the previous frame from showing through translucent parts. The render
    // call draws at once, without waiting for a paint event, and works for widgets that were never
    // shown.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter);
}

// The summary and the open editor: a store change, its delivery to both blocks, and a paint.
void storeChangeRedrawsSummaryAndEditor(benchmark::State& state) {
    SignedInStore& fixture = signedInStore();
    ZembCreditsAccountStore& store = *fixture.store;
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* summary = new ZembAppBudgetSummaryBlock(QString(), std::nullopt, {}, ZembLanguage::en, &panel);
    auto* editor = new ZembAppBudgetEditorBlock(store, ZembLanguage::en, &panel);
    layout->addWidget(summary);
    layout->addWidget(editor);
    // Declared after the panel, so it is destroyed first and its signal cannot reach a summary
    // that is already gone.
    ZembCreditsStoreObserver observer(store);
    QObject::connect(&observer, &ZembCreditsStoreObserver::changed,
                     [&] { summary->showStore(store, ZembLanguage::en); });
    // The signal comes only with a change, so the first contents are filled in by hand.
    summary->showStore(store, ZembLanguage::en);
    panel.resize(352, 420);
    panel.show();
    // Showing and laying out the panel is finished here, before timing begins.
    QCoreApplication::processEvents();
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        fixture.change(flip);
        paint(panel, image);
    }
}
BENCHMARK(storeChangeRedrawsSummaryAndEditor)->Unit(benchmark::kMicrosecond);

// Opening the wallet: building it over the store and its first paint.
void openWalletPopover(benchmark::State& state) {
    SignedInStore& fixture = signedInStore();
    // Allocated once, outside the timing; whatever a popover draws below 720 pixels is clipped.
    QImage image(ZembCreditsWalletPopover::panelWidth, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Lives for one iteration, so its destruction is timed along with its construction and
        // paint.
        ZembCreditsWalletPopover popover(*fixture.store, QColor(0x38, 0xE8, 0xFF), ZembLanguage::en);
        popover.resize(popover.sizeHint());
        paint(popover, image);
    }
}
BENCHMARK(openWalletPopover)->Unit(benchmark::kMicrosecond);

// A store change redrawn by the pill, and by an open wallet.
void storeChangeRedrawsPill(benchmark::State& state) {
    SignedInStore& fixture = signedInStore();
    ZembCreditsHeaderPill pill(*fixture.store, QColor(0x38, 0xE8, 0xFF), ZembLanguage::en);
    // Size and image are fixed before the loop, so the pill is redrawn at its initial size even if
    // a change would alter its size hint.
    pill.resize(pill.sizeHint());
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        fixture.change(flip);
        paint(pill, image);
    }
}
BENCHMARK(storeChangeRedrawsPill)->Unit(benchmark::kMicrosecond);

void storeChangeRedrawsOpenWallet(benchmark::State& state) {
    SignedInStore& fixture = signedInStore();
    // Unlike in the opening benchmark, the wallet is built and shown once, so only the change, its
    // delivery and the repaint are timed.
    ZembCreditsWalletPopover popover(*fixture.store, QColor(0x38, 0xE8, 0xFF), ZembLanguage::en);
    popover.resize(popover.sizeHint());
    popover.show();
    QCoreApplication::processEvents();
    QImage image(popover.size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        fixture.change(flip);
        paint(popover, image);
    }
}
BENCHMARK(storeChangeRedrawsOpenWallet)->Unit(benchmark::kMicrosecond);

}  // namespace
