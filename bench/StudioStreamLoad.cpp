// The studio under a flood of queries: 5,000 log entries per second reach the view model
// from a feeder thread for 10 seconds while the window shows the Shield tab. Prints the
// UI thread's busiest 100 ms window (busy share), its longest single event, and the cost
// of one keystroke in the stream's search over 500 entries (model rebuild and repaint).
// Usage: QT_QPA_PLATFORM=offscreen dbus-run-session -- StudioStreamLoad [seconds]

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Times every outermost event delivery on the UI thread.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    struct Span {
        Clock::time_point start;
        Clock::duration length;
        Clock::duration cpu;  // the UI thread's own processor time in it
        int type;
        const char* receiver;
    };
    std::vector<Span> spans;
    std::map<int, Clock::duration> byType;
    std::map<int, long> countByType;
    std::map<QString, long> paintsByClass;
    bool recording = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (recording && event->type() == QEvent::Paint)
            ++paintsByClass[QString::fromLatin1(receiver->metaObject()->className())];
        if (!recording || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        // Read before delivery: the receiver (a single-shot timer, a widget closing) may be
        // gone when it returns.
        const int type = event->type();
        const char* className = receiver->metaObject()->className();
        const auto start = Clock::now();
        const auto cpuStart = threadCpuTime();
        const bool result = QApplication::notify(receiver, event);
        spans.push_back({start, Clock::now() - start, threadCpuTime() - cpuStart, type, className});
        byType[type] += spans.back().length;
        ++countByType[type];
        --depth_;
        return result;
    }

private:
    static Clock::duration threadCpuTime() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    int depth_ = 0;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
    harness.writeConfig(config);
    VEZIzarevViewModel viewModel(harness.environment());
    ZembDNSStudioView view(viewModel, {});
    view.show();
    QApplication::processEvents();
    view.repaint();  // the window's first paint is not part of the flood
    QApplication::processEvents();

    std::atomic<bool> done{false};
    std::atomic<long> sent{0};
    std::vector<std::vector<std::uint8_t>> packets;
    for (int i = 0; i < 1000; ++i)
        packets.push_back(queryFor("n" + std::to_string(i) + ".lan"));
    app.recording = true;
    const auto begin = Clock::now();
    std::thread feeder([&] {
        // 5 entries every millisecond, paced against the clock.
        long index = 0;
        while (!done) {
            const auto due = begin + std::chrono::microseconds(index * 200);
            std::this_thread::sleep_until(due);
            VEZIzarevViewModelProbe::proxyServer(viewModel)->processQueryPacketSync(
                packets[static_cast<std::size_t>(index % 1000)], "bench");
            ++index;
            sent = index;
        }
    });
    while (Clock::now() - begin < std::chrono::seconds(seconds))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 20);
    done = true;
    feeder.join();
    app.recording = false;

    // Busiest 100 ms window over the recorded spans (clipped to the window), by wall time
    // and by the UI thread's processor time (which leaves out time the machine's other
    // work took the processor away: the bench runs on shared machines).
    double busiest = 0;
    double busiestCpu = 0;
    Clock::duration longest{};
    Clock::duration longestCpu{};
    const TimedApplication::Span* longestSpan = nullptr;
    for (const auto& span : app.spans) {
        if (span.length > longest)
            longestSpan = &span;
        longest = std::max(longest, span.length);
        longestCpu = std::max(longestCpu, span.cpu);
    }
    for (std::size_t i = 0; i < app.spans.size(); ++i) {
        const auto windowStart = app.spans[i].start;
        const auto windowEnd = windowStart + std::chrono::milliseconds(100);
        Clock::duration busy{};
        Clock::duration busyCpu{};
        for (std::size_t j = i; j < app.spans.size() && app.spans[j].start < windowEnd; ++j) {
            busy += std::min(app.spans[j].start + app.spans[j].length, windowEnd) - app.spans[j].start;
            busyCpu += app.spans[j].cpu;
        }
        busiest = std::max(busiest, ms(busy) / 100.0);
        busiestCpu = std::max(busiestCpu, ms(busyCpu) / 100.0);
    }
    const double rate = static_cast<double>(sent.load()) / seconds;
    std::printf("entries fed: %ld (%.0f per second), log size %zu\n", sent.load(), rate, viewModel.queryLogs().size());
    std::printf("UI thread: busiest 100 ms window %.1f%% busy, longest event %.2f ms", busiest * 100, ms(longest));
    if (longestSpan)
        std::printf(" (Qt event type %d to a %s, %.0f ms in)", longestSpan->type, longestSpan->receiver,
                    ms(longestSpan->start - begin));
    std::printf("\n");
    if (std::getenv("ZEMB_BENCH_SLOW"))
        for (const auto& span : app.spans)
            if (ms(span.length) > 8)
                std::printf("  slow: %.2f ms, Qt event type %d to a %s, %.0f ms in\n", ms(span.length), span.type,
                            span.receiver, ms(span.start - begin));

    Clock::duration total{};
    Clock::duration totalCpu{};
    for (const auto& span : app.spans) {
        total += span.length;
        totalCpu += span.cpu;
    }
    std::printf("UI thread: %.1f%% busy on average\n", 100 * ms(total) / (seconds * 1000.0));
    std::printf("UI thread processor time: busiest 100 ms window %.1f%%, longest event %.2f ms, %.1f%% on average\n",
                busiestCpu * 100, ms(longestCpu), 100 * ms(totalCpu) / (seconds * 1000.0));
    for (const auto& [type, spent] : app.byType)
        if (ms(spent) > 50)
            std::printf("  Qt event type %d: %ld events, %.0f ms in total\n", type, app.countByType[type], ms(spent));
    for (const auto& [name, count] : app.paintsByClass)
        if (count >= seconds * 10)
            std::printf("  painted %ld times: %s\n", count, qPrintable(name));

    // Keystrokes in the search over the 500 entries: the key, the rebuild on the next turn
    // and the repaint of the list.
    auto* tab = qobject_cast<ZembDNSShieldTab*>(view.tabContent());
    auto* stream = tab->stream();

    double worstKey = 0;
    const char keys[] = "n12.lan";
    for (int round = 0; round < 20; ++round) {
        for (const char* key = keys; *key; ++key) {
            const auto start = Clock::now();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*key)));
            QApplication::sendEvent(stream->searchField(), &press);
            stream->model()->refreshNow();
            stream->list()->viewport()->repaint();
            worstKey = std::max(worstKey, ms(Clock::now() - start));
        }
        stream->searchField()->clear();
        viewModel.setQuerySearchText("");
    }
    std::printf("search keystroke over %zu entries: worst %.2f ms\n", viewModel.queryLogs().size(), worstKey);
    viewModel.prepareForTermination();
    return 0;
}
