// The suite status widgets under load, offscreen, in a temporary home:
//   - a headless chip's press while the sibling's tool sleeps 45 s: time until the press
//     returns to the event loop (goal: 1 ms);
//   - rebuilding the studio strip with all three siblings installed (goal: 2 ms);
//   - the header pill fed ten new summaries a second, each drawn anew (goal: under 1 % of a core);
//   - the gauge card handed a new summary and drawn anew (goal: 4 ms);
//   - the offload banner fed ten progress records a second (goal: under 2 % of a core).
// Usage: StatusWidgetsLoad [presses [pill updates]] (not a Google benchmark: it prints one line per figure).
// The tools it starts are stopped before it exits.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/ui/Status/ZembOffloadProgressBanner.hpp"
#include "ZembKit/ui/Status/ZembSuiteActionChip.hpp"
#include "ZembKit/ui/Status/ZembSuiteQuickActionsStrip.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryGaugeCard.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryHeaderPill.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Every thread of the process counts, the painter's helpers included.
double processCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
}

void install(const fs::path& home, ZembSuiteApp app) {
    fs::create_directories(home / ".local/share/applications");
    std::ofstream(home / ".local/share/applications" / (app.bundleIdentifier() + ".desktop"))
        << "[Desktop Entry]\nType=Application\nExec=/bin/true\n";
}

void click(QWidget& button) {
    const QPointF centre = QRectF(button.rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    }
}

void report(const char* figure, double value, const char* unit, double goal) {
    std::printf("%-44s %10.3f %s  (goal %.3f %s: %s)\n", figure, value, unit, goal, unit,
                value <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    ZembTemporaryHome home;
    ::setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);
    for (ZembSuiteApp app : {ZembSuiteApp::vidoREV, ZembSuiteApp::zembKill, ZembSuiteApp::zembPulse})
        install(home.path(), app);
    const fs::path pids = home.path() / "tool-pids";
    writeExecutable(home.path() / ".local/bin/vidorev-cli",
                    "#!/bin/sh\necho $$ >> '" + pids.string() + "'\nexec /bin/sleep 45\n");

    auto messages = std::make_shared<int>(0);
    auto feedback = [messages](std::string) { ++*messages; };
    ZembSuiteQuickActionsStrip strip(ZembSuiteApp::zembDNS, ZembVirtualMemorySummary{}, ZembKillLiveStatus{},
                                     ZembLanguage::en, false, feedback);
    strip.resize(1200, strip.height());
    strip.show();
    QApplication::processEvents();

    // 1. Presses while the tool sleeps.
    std::vector<double> pressTimes;
    for (int index = 0; index < presses; ++index) {
        ZembSuiteActionChip* chip = strip.chips().front();
        const auto start = Clock::now();
        click(*chip);
        pressTimes.push_back(microsecondsSince(start));
        QApplication::processEvents();
    }
    // The same presses on the strip hidden, where a press repaints nothing: the command's own part.
    strip.hide();
    std::vector<double> hiddenTimes;
    for (int index = 0; index < presses; ++index) {
        const auto start = Clock::now();
        click(*strip.chips().front());
        hiddenTimes.push_back(microsecondsSince(start));
    }
    std::sort(hiddenTimes.begin(), hiddenTimes.end());
    strip.show();
    // The same command handed to the bus alone, to tell the bus's part from the press's.
    std::vector<double> executeTimes;
    std::vector<std::future<ZembSuiteCommandResult>> results;
    for (int index = 0; index < presses; ++index) {
        const auto start = Clock::now();
        results.push_back(ZembSuiteCommandBus::shared()->execute(ZembSuiteCommandKind::ramSmartOffload,
                                                                 ZembSuiteApp::zembDNS, ZembSuiteApp::vidoREV, {}, {},
                                                                 {}, false, false, {}, 45));
        executeTimes.push_back(microsecondsSince(start));
    }
    std::sort(executeTimes.begin(), executeTimes.end());
    std::sort(pressTimes.begin(), pressTimes.end());
    report("headless press, median", pressTimes[pressTimes.size() / 2] / 1000, "ms", 1);
    report("headless press, slowest", pressTimes.back() / 1000, "ms", 1);
    std::printf("%-44s %10.3f ms\n", "  the press on a hidden strip, median", hiddenTimes[hiddenTimes.size() / 2] / 1000);
    std::printf("%-44s %10.3f ms\n", "  the bus's execute alone, median", executeTimes[executeTimes.size() / 2] / 1000);

    // 2. Rebuilds with every sibling installed (each asks for tool and entry afresh).
    constexpr int rebuilds = 200;
    std::vector<double> rebuildTimes;
    for (int index = 0; index < rebuilds; ++index) {
        ZembVirtualMemorySummary summary;
        summary.frozenAppCount = index % 4;
        ZembKillLiveStatus kill;
        kill.problematicCount = index % 3;
        const auto start = Clock::now();
        strip.setInputs(ZembSuiteApp::zembDNS, summary, kill, ZembLanguage::en, false, feedback);
        rebuildTimes.push_back(microsecondsSince(start));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(rebuildTimes.begin(), rebuildTimes.end());
    report("strip rebuild, median", rebuildTimes[rebuilds / 2] / 1000, "ms", 2);
    report("strip rebuild, 95th percentile", rebuildTimes[rebuilds * 95 / 100] / 1000, "ms", 2);

    // 3. The pill: new summary, then drawn anew at its size, as ten a second would cost.
    ZembVirtualMemoryHeaderPill pill(ZembVirtualMemorySummary{}, ZembLanguage::en, [] {});
    const int updates = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    const double cpuStart = processCPUSeconds();
    for (int index = 0; index < updates; ++index) {
        ZembVirtualMemorySummary summary;
        summary.activeDiskPoolCount = 1;
        summary.diskPoolVirtualBytes = 64'000'000'000 + index * 1'000'000;
        summary.swapUsedBytes = 1'000'000'000 + index * 10'000'000;
        summary.pressureLevel = index % 10 == 0 ? "warning" : "normal";
        pill.setInputs(summary, ZembLanguage::en, [] {});
        pill.resize(pill.sizeHint());
        QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pill.render(&image);
    }
    const double perUpdate = (processCPUSeconds() - cpuStart) / updates;
    report("pill at ten summaries a second, core share", perUpdate * 10 * 100, "%", 1);

    // 4. The gauge card: a new summary, then drawn anew at its width.
    ZembVirtualMemoryGaugeCard card(ZembVirtualMemorySummary{}, ZembLanguage::en, QColor(Qt::cyan),
                                    ZembSuiteApp::zembDNS, {});
    std::vector<double> cardTimes;
    for (int index = 0; index < 200; ++index) {
        ZembVirtualMemorySummary summary;
        summary.physicalTotalBytes = 16'000'000'000;
        summary.physicalUsedBytes = 8'000'000'000 + index * 10'000'000;
        summary.swapTotalBytes = 4'000'000'000;
        summary.swapUsedBytes = 1'000'000'000 + index * 1'000'000;
        summary.activeDiskPoolCount = index % 2;
        summary.diskPoolVirtualBytes = 64'000'000'000;
        summary.diskPoolNames = {"fast-pool", "archive-pool"};
        summary.frozenAppCount = index % 3;
        summary.isVidoREVRunning = true;
        summary.pressureLevel = "normal";
        const auto start = Clock::now();
        card.setInputs(summary, ZembLanguage::en, QColor(Qt::cyan), ZembSuiteApp::zembDNS, {});
        card.resize(760, card.heightForWidth(760));
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        card.render(&image);
        cardTimes.push_back(microsecondsSince(start));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced parts go
    }
    std::sort(cardTimes.begin(), cardTimes.end());
    report("gauge card, new summary drawn, median", cardTimes[cardTimes.size() / 2] / 1000, "ms", 4);
    report("gauge card, new summary drawn, 95th pct.", cardTimes[cardTimes.size() * 95 / 100] / 1000, "ms", 4);

    // 5. The banner: a progress record, then drawn anew, as ten a second would cost.
    ZembOffloadProgressBanner banner(VidoREVOffloadLiveProgress{}, ZembLanguage::en, false, [] {});
    const double bannerStart = processCPUSeconds();
    for (int index = 0; index < updates; ++index) {
        VidoREVOffloadLiveProgress progress;
        progress.isRunning = true;
        progress.stepIndex = 1 + index % 4;
        progress.totalSteps = 4;
        progress.fractionCompleted = (index % 100) / 100.0;
        progress.phaseTitleEN = "Swap Wave";
        progress.detailEN = "Moving idle pages to the swap file";
        progress.allocatedBytes = index * 10'000'000LL;
        progress.targetBytes = 4'000'000'000;
        banner.setInputs(progress, ZembLanguage::en, false, [] {});
        banner.resize(720, banner.heightForWidth(720));
        QImage image(banner.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        banner.render(&image);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double perRecord = (processCPUSeconds() - bannerStart) / updates;
    report("banner at ten records a second, core share", perRecord * 10 * 100, "%", 2);

    // Stop the sleeping tools, then let their outcomes come back before leaving.
    std::ifstream list(pids);
    for (long pid = 0; list >> pid;)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (*messages < 2 * presses && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    std::printf("outcomes back after stopping the tools: %d of %d\n", *messages, 2 * presses);
    for (auto& result : results)
        result.wait();
    return 0;
}
