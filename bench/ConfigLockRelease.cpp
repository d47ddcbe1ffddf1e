// Changes made while another program holds the configuration's lock: the time from its
// release until every change is in config.json, and the longest time the main thread went
// without serving its events (ticks of a 10 ms timer) from the changes to the write, for
// each round and as median and worst. The holder is a forked copy of this program that
// keeps the lock for three times the view model's save wait (300 ms), as
// VEZIzarevViewModelPipeline.ChangesMadeWhileAnotherProgramHoldsTheLockAreWrittenWhenItLetsGo
// does. It calls only what that test calls, so it builds against earlier trees too.
// Usage: dbus-run-session -- ConfigLockRelease [rounds]

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Round {
    double written = 0;
    double longestGap = 0;
};

// One round in a home of its own; nullopt when a step did not happen.
std::optional<Round> measure() {
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel::Environment environment = harness.environment();
    environment.configLockWait = std::chrono::milliseconds(300);
    VEZIzarevViewModel viewModel(environment);
    viewModel.setLanguage(ZembLanguage::en);
    if (!runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }))
        return std::nullopt;

    QTimer pulse;
    auto lastTick = Clock::now();
    Clock::duration longestGap{};
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    std::optional<Round> round;
    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        if (!holder.held())
            return std::nullopt;
        viewModel.rules().toggleCategory(BlocklistCategory::social);
        viewModel.setShield(false);
        viewModel.updateConfig([](ZembDNSConfig& c) { c.sinkholeMode = SinkholeMode::nxdomain; });
        viewModel.rules().addLocalRewrite("printer.lan", "10.0.0.9", "");
        viewModel.updateConfigSavingLater([](ZembDNSConfig& c) { c.upstream.nextDNSProfileID = "abc123"; });
        const ZembDNSConfig made = viewModel.config();
        pulse.start(10);
        lastTick = Clock::now();
        runEventsUntil([] { return false; }, 3 * environment.configLockWait);
        holder.release();
        const auto released = Clock::now();
        if (runEventsUntil([&] { return harness.readConfig() == made; }, std::chrono::minutes(2)))
            round = Round{ms(Clock::now() - released), 0};
        pulse.stop();
    }
    runEventsUntil([&] { return !viewModel.isSavingConfigInBackground(); });
    viewModel.prepareForTermination();
    if (round)
        round->longestGap = ms(longestGap);
    return round;
}

std::pair<double, double> medianAndWorst(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<double> written, gaps;
    for (int index = 0; index < rounds; ++index) {
        const std::optional<Round> round = measure();
        if (!round) {
            std::fprintf(stderr, "round %d: the lock was not taken or the changes were not written\n", index + 1);
            return 1;
        }
        written.push_back(round->written);
        gaps.push_back(round->longestGap);
        std::printf("round %d: written %.1f ms after the release, longest main-thread gap %.1f ms\n", index + 1,
                    round->written, round->longestGap);
    }
    const auto [writtenMedian, writtenWorst] = medianAndWorst(written);
    const auto [gapMedian, gapWorst] = medianAndWorst(gaps);
    std::printf(
        "%d rounds: written after the release median %.1f ms, worst %.1f ms; longest main-thread gap median "
        "%.1f ms, worst %.1f ms\n",
        rounds, writtenMedian, writtenWorst, gapMedian, gapWorst);
    return 0;
}
