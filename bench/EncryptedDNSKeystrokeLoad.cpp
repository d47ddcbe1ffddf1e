// One keystroke in the Encrypted DNS tab's NextDNS field with a large configuration
// (10,000 custom block rules, 1,000 local rewrites): the key press, the configuration
// update it causes (save, engines, forwarder settings) and the tab's redraw, timed on the
// UI thread until the event loop is idle again. Also times the view model's synchronous
// save of that configuration on its own.
// Usage: QT_QPA_PLATFORM=offscreen dbus-run-session -- EncryptedDNSKeystrokeLoad [keystrokes [keys-only]]

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The double-based milli period keeps fractions of a millisecond; a cast to whole
// std::chrono::milliseconds would truncate a 0.4 ms step to 0.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Summary {
    double median, p90, worst;
};

// Takes the samples by value, so sorting leaves the caller's vector in the order it was recorded.
// The vector must not be empty, because size() - 1 would wrap around and back() would have no
// element.
Summary summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    // The index is truncated, with no interpolation between neighbours. For 200 samples the median
    // is element 99 (0.5 * 199 = 99.5) and p90 is element 179 (0.9 * 199 = 179.1).
    const auto at = [&](double share) { return samples[static_cast<std::size_t>(share * (samples.size() - 1))]; };
    return {at(0.5), at(0.9), samples.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so such an argument ends up at the minimum of 10
    // keystrokes.
    const int keystrokes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    // Locals are destroyed in reverse order: the view goes before the view model it refers to, and
    // the harness and the application outlast both.
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.upstream.preset = DNSUpstreamPreset::nextDNS;
    for (int i = 0; i < 10000; ++i)
        config.customBlocklist.push_back("block" + std::to_string(i) + ".example");
    for (int i = 0; i < 1000; ++i)
        config.localRewrites.push_back(DNSRewriteRule::make("host" + std::to_string(i) + ".lan", "10.0.0.9"));
    harness.writeConfig(config);
    VEZIzarevViewModel viewModel(harness.environment());
    // Selected before the view is built, since the field is looked up below in the content of the
    // current tab.
    viewModel.setSelectedTab(VEZIzarevTab::encryptedDNS);
    ZembDNSStudioView view(viewModel, {});
    view.resize(ZembDNSStudioView::defaultSize);
    view.show();
    // Handles what show() queued, so that the first timed keystroke does not pay for it.
    QApplication::processEvents();
    auto* field = view.tabContent()->findChild<QLineEdit*>("nextDNSField");
    if (!field) {
        std::fprintf(stderr, "no NextDNS field on the Encrypted DNS tab\n");
        return 1;
    }

    std::vector<double> keys;
    const QString alphabet = QStringLiteral("abcdef0123456789");
    for (int i = 0; i < keystrokes; ++i) {
        // Keeps the text at 12 characters or fewer. The call to clear() sits before the clock
        // starts, so its direct cost is not part of the sample.
        if (field->text().size() >= 12)
            field->clear();
        const auto start = Clock::now();
        // The line edit inserts the event's text, so the key code can stay unknown. The characters
        // repeat every 16 presses: press 17 types "b" again.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(alphabet[i % alphabet.size()]));
        // sendEvent runs the handlers before it returns, so their work falls inside the measured
        // time.
        QApplication::sendEvent(field, &press);
        QApplication::processEvents();  // the redraws and repaints the keystroke queued
        keys.push_back(ms(Clock::now() - start));
    }

    // Runs the step 30 times and returns the median in milliseconds, which is element 14 of the
    // sorted samples.
    const auto timeOf = [](auto&& step) {
        std::vector<double> samples;
        for (int i = 0; i < 30; ++i) {
            const auto start = Clock::now();
            step();
            samples.push_back(ms(Clock::now() - start));
        }
        return summarise(samples).median;
    };
    std::printf("of which: live tile %.2f ms, domain test %.2f ms, tab redraw %.2f ms\n",
                timeOf([&] { viewModel.publishLiveTile(); }),
                timeOf([&] { viewModel.rules().evaluateDomainTest(); }), timeOf([&] {
                    // Emitting the signal directly leaves the configuration as it is, and
                    // processEvents brings the queued redraw into the sample.
                    emit viewModel.configChanged();
                    QApplication::processEvents();
                }));
    {
        // The baseline for the figures above: the same kind of key press, timed the same way, in a
        // field of the same tab.
        auto* plain = view.tabContent()->findChild<QLineEdit*>("lookupDomainField");
        std::vector<double> plainKeys;
        for (int i = 0; i < 50; ++i) {
            const auto start = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(alphabet[i % alphabet.size()]));
            QApplication::sendEvent(plain, &press);
            QApplication::processEvents();
            plainKeys.push_back(ms(Clock::now() - start));
        }
        std::printf("keystroke in the lookup field (no configuration change): median %.2f ms\n",
                    summarise(plainKeys).median);
    }
    // The breakdown and the lookup baseline are already printed by now; this mode skips only the
    // save, update and engine loops.
    if (argc > 2 && std::string_view(argv[2]) == "keys-only") {
        const Summary key = summarise(keys);
        std::printf("NextDNS keystroke on the UI thread: median %.2f ms\n", key.median);
        viewModel.prepareForTermination();
        return 0;
    }
    std::vector<double> saves;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        VEZIzarevViewModelProbe::configStore(viewModel).saveConfig(viewModel.config());
        saves.push_back(ms(Clock::now() - start));
    }

    std::vector<double> updates;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        // The empty change leaves the configuration equal, so the sample shows what updateConfig
        // itself costs on the calling thread.
        viewModel.updateConfig([](ZembDNSConfig&) {});
        updates.push_back(ms(Clock::now() - start));
        // Outside the clock: work queued by one update is cleared before the next is timed, and is
        // not counted.
        QApplication::processEvents();
    }
    std::vector<double> engines;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        // Both engines get the lists they were already configured from, and one sample covers the
        // two calls together.
        VEZIzarevViewModelProbe::blocklistEngine(viewModel)->updateConfiguration(
            viewModel.config().enabledCategories, viewModel.config().customBlocklist,
            viewModel.config().customAllowlist);
        VEZIzarevViewModelProbe::rewriteEngine(viewModel)->updateRules(viewModel.config().localRewrites);
        engines.push_back(ms(Clock::now() - start));
    }
    const Summary update = summarise(updates);
    const Summary engine = summarise(engines);
    std::printf("updateConfig (no change):           median %.2f ms\n", update.median);
    std::printf("blocklist + rewrite engines update: median %.2f ms\n", engine.median);
    const Summary key = summarise(keys);
    const Summary save = summarise(saves);
    // The sizes are read back from the view model, so the output shows which configuration was
    // really measured.
    std::printf("rules %zu, rewrites %zu, keystrokes %d\n", viewModel.config().customBlocklist.size(),
                viewModel.config().localRewrites.size(), keystrokes);
    std::printf("NextDNS keystroke on the UI thread: median %.2f ms, p90 %.2f ms, worst %.2f ms\n", key.median,
                key.p90, key.worst);
    std::printf("synchronous config save alone:      median %.2f ms, p90 %.2f ms, worst %.2f ms\n", save.median,
                save.p90, save.worst);
    viewModel.prepareForTermination();
    return 0;
}
