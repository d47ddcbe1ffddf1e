// The cost of one keystroke on the UI thread in the WireGuard tab, with a large
// configuration (10,000 custom rules, 1,000 rewrites) in the view model:
// - tunnel name: the key, the studio card's redraw (render, derived key, findings), the
//   draft's validation and its save's hand-off (the engines updated, the configuration
//   handed to the background writer, and the writer's report when it lands), and the
//   repaint of what changed;
// - split-tunnel CIDR field ("Exclude Local LAN" with IPv6): the key, the recalculation,
//   both cards' redraws and the repaint of what changed.
// A keystroke's cost is the UI thread's busy time: every event delivery it brings on.
// Prints the median and worst keystroke of each field, and apart the save written at once,
// the save's hand-off and the studio card's redraw.
// Usage: QT_QPA_PLATFORM=offscreen dbus-run-session -- StudioWireGuardKeystrokes [rounds]

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Tabs/WireGuard/SplitTunnelCalculatorCard.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardProfilesTabView.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardStudioCard.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void settle() {
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Adds up the time of every outermost event delivery on the UI thread while recording.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    Clock::duration busy{};
    bool recording = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        const auto start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        busy += Clock::now() - start;
        --depth_;
        return result;
    }

private:
    int depth_ = 0;
};

// The UI thread's busy time for one key into a field: the key itself and everything it
// brings on within the next 30 ms (queued redraws, the repaint of what changed).
double keystroke(TimedApplication& app, QLineEdit* field, QChar key) {
    app.busy = {};
    app.recording = true;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
    QApplication::sendEvent(field, &press);
    const auto until = Clock::now() + std::chrono::milliseconds(30);
    while (Clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app.recording = false;
    return ms(app.busy);
}

struct Summary {
    double median, worst;
};

Summary summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "Asia/Tokyo", 1);
    int qtArgc = 1;
    char programName[] = "StudioWireGuardKeystrokes";
    char* qtArgv[] = {programName, nullptr};
    TimedApplication app(qtArgc, qtArgv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    for (int i = 0; i < 10000; ++i)
        config.customBlocklist.push_back("ads" + std::to_string(i) + ".example.net");
    for (int i = 0; i < 1000; ++i)
        config.localRewrites.push_back(
            DNSRewriteRule::make("host" + std::to_string(i) + ".lan", "192.168.1." + std::to_string(i % 250)));
    WireGuardInterface interface;
    interface.privateKey = WireGuardConfigEngine::generateKeypair().privateKeyBase64;
    interface.addresses = {"10.66.66.2/32", "fd42:42:42::2/128"};
    interface.dnsServers = {"127.0.0.1"};
    interface.mtu = 1420;
    config.wireGuardConfigs = {WireGuardConfig::make(zembMakeUUID(), "ZembTunnel 1", interface)};
    harness.writeConfig(config);

    VEZIzarevViewModel viewModel(harness.environment());
    viewModel.wireGuard().setSplitTunnelMode(SplitTunnelMode::excludeLocalLAN);
    viewModel.wireGuard().setSplitTunnelIncludeIPv6(true);
    viewModel.wireGuard().recalculateSplitTunnel();
    viewModel.setSelectedTab(VEZIzarevTab::wireGuardProfiles);
    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(ZembDNSStudioView::defaultSize);
    view.show();
    settle();
    auto* tab = qobject_cast<WireGuardProfilesTabView*>(view.tabContent());
    auto* studio = tab->wireGuardStudioCard();
    auto* split = tab->splitTunnelCalculatorCard();
    auto* name = studio->findChild<QLineEdit*>(QStringLiteral("tunnelNameField"));
    auto* cidrs = split->findChild<QLineEdit*>(QStringLiteral("splitTunnelCIDRs"));
    if (!name || !cidrs || viewModel.config().customBlocklist.size() != 10000) {
        std::fprintf(stderr, "the tab is not as expected\n");
        return 1;
    }

    std::vector<double> nameTimes, cidrTimes, saveTimes, handOffTimes, redrawTimes;
    const QString typed = QStringLiteral("203.0.113.0/24, 198.51.100.10/32");
    for (int round = 0; round < rounds; ++round) {
        name->setText(QStringLiteral("ZembTunnel "));
        for (QChar key : QStringLiteral("Office-VPN"))
            nameTimes.push_back(keystroke(app, name, key));
        settle();
        cidrs->clear();
        viewModel.wireGuard().setSplitTunnelCustomCIDRsText("");
        for (QChar key : typed)
            cidrTimes.push_back(keystroke(app, cidrs, key));
        settle();
        for (int save = 0; save < 5; ++save) {
            const auto start = Clock::now();
            viewModel.wireGuard().saveWireGuardDraft();
            saveTimes.push_back(ms(Clock::now() - start));
        }
        settle();
        for (int save = 0; save < 5; ++save) {
            const auto start = Clock::now();
            viewModel.wireGuard().saveWireGuardDraftLater();
            handOffTimes.push_back(ms(Clock::now() - start));
            while (viewModel.isSavingConfigInBackground())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            settle();
        }
        // The card alone: the same draft published again redraws without saving.
        for (int redraw = 0; redraw < 5; ++redraw) {
            const auto start = Clock::now();
            viewModel.wireGuard().setWireGuardDraft(viewModel.wireGuard().wireGuardDraft());
            QApplication::sendPostedEvents();
            redrawTimes.push_back(ms(Clock::now() - start));
        }
    }
    if (viewModel.config().wireGuardConfigs.at(0).name != "ZembTunnel Office-VPN") {
        std::fprintf(stderr, "the name keystrokes were not saved\n");
        return 1;
    }
    const Summary nameSummary = summarise(nameTimes);
    const Summary cidrSummary = summarise(cidrTimes);
    const Summary saveSummary = summarise(saveTimes);
    std::printf("tunnel name keystroke (render, validate, save): median %.2f ms, worst %.2f ms over %zu\n",
                nameSummary.median, nameSummary.worst, nameTimes.size());
    std::printf(
        "CIDR keystroke (Exclude Local LAN, IPv6, %zu allowed IPs): median %.2f ms, worst %.2f ms over %zu\n",
        viewModel.wireGuard().splitTunnelPreview().allowedIPs.size(), cidrSummary.median, cidrSummary.worst,
        cidrTimes.size());
    const Summary redrawSummary = summarise(redrawTimes);
    std::printf("  the draft's save written at once (validate, updateConfig): median %.2f ms, worst %.2f ms\n",
                saveSummary.median, saveSummary.worst);
    const Summary handOffSummary = summarise(handOffTimes);
    std::printf("  the draft's save handed to the writer: median %.2f ms, worst %.2f ms\n", handOffSummary.median,
                handOffSummary.worst);
    std::printf("  the studio card's redraw alone (render, derive, findings): median %.2f ms, worst %.2f ms\n",
                redrawSummary.median, redrawSummary.worst);
    viewModel.prepareForTermination();
    return 0;
}
