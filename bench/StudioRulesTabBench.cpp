// The Rules tab with 10,000 custom rules and 1,000 rewrites: opening it (built, laid out
// and painted) and one keystroke in the rule tester (evaluated and repainted).
// Usage: dbus-run-session -- StudioRulesTabBench (offscreen; the view model runs in a
// temporary home with a private session bus).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Tabs/Rules/BlocklistsRulesTabView.hpp"
#include "ZembDNS/Tabs/Rules/DomainRuleTesterCard.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

namespace {

constexpr int customRules = 10'000;
constexpr int rewrites = 1'000;

// One view model over the large configuration, for every benchmark of the program.
struct LargeRules {
    LargeRules() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        studioApplication();
        ZembDNSConfig config = harness.configOnFreePort();
        for (int index = 0; index < customRules; ++index) {
            const std::string name = "rule" + std::to_string(index) + ".example";
            (index % 2 == 0 ? config.customBlocklist : config.customAllowlist).push_back(name);
        }
        for (int index = 0; index < rewrites; ++index)
            config.localRewrites.push_back(
                DNSRewriteRule::make("host" + std::to_string(index) + ".dev.local", "10.0.0." + std::to_string(index % 250)));
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    }
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
};

// Made by the first benchmark that needs it; main() stops it after the last.
LargeRules*& sharedRules() {
    static LargeRules* shared = nullptr;
    return shared;
}

LargeRules& rules() {
    LargeRules*& shared = sharedRules();
    if (!shared)
        shared = new LargeRules;
    return *shared;
}

// The window the studio gives a tab, at its usual size.
QWidget* makeHost() {
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    host->resize(ZembDNSStudioView::defaultSize);
    host->show();
    return host;
}

// The window drawn into an image: all of it, or only `region` (what a repaint covers).
void paint(QWidget* window, QImage& image, const QRegion& region = QRegion()) {
    QPainter painter(&image);
    window->render(&painter, QPoint(), region);
}

void openRulesTab(benchmark::State& state) {
    LargeRules& shared = rules();
    QWidget* host = makeHost();
    QImage image(host->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto* tab = new BlocklistsRulesTabView(*shared.viewModel, QColor(56, 232, 255), host);
        host->layout()->addWidget(tab);
        tab->show();
        QApplication::sendPostedEvents();  // layout requests
        paint(host, image);
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        delete tab;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    delete host;
}
BENCHMARK(openRulesTab)->Unit(benchmark::kMillisecond)->UseRealTime();

void testerKeystroke(benchmark::State& state) {
    LargeRules& shared = rules();
    QWidget* host = makeHost();
    auto* tab = new BlocklistsRulesTabView(*shared.viewModel, QColor(56, 232, 255), host);
    host->layout()->addWidget(tab);
    tab->show();
    QApplication::sendPostedEvents();
    auto* field = tab->findChild<QLineEdit*>(QStringLiteral("domainTestField"));
    field->setText(QStringLiteral("rule4242.example"));
    QImage image(host->size(), QImage::Format_ARGB32_Premultiplied);
    // A keystroke repaints the tester card, not the window: that region is drawn.
    QWidget* card = tab->testerCard();
    bool append = true;
    for (auto _ : state) {
        // One character typed, then taken back: the verdict switches between two names.
        QKeyEvent key(QEvent::KeyPress, append ? 0 : Qt::Key_Backspace, Qt::NoModifier,
                      append ? QStringLiteral("x") : QString());
        QApplication::sendEvent(field, &key);
        QApplication::sendPostedEvents();
        paint(host, image, QRegion(QRect(card->mapTo(host, QPoint()), card->size())));
        benchmark::DoNotOptimize(image.constBits());
        append = !append;
    }
    delete host;
}
BENCHMARK(testerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The view model stops its forwarder and the harness its private session bus: nothing
    // the program started outlives it (a bus daemon left running holds the output open).
    if (LargeRules* shared = sharedRules()) {
        shared->viewModel->prepareForTermination();
        delete shared;
    }
    return 0;
}
