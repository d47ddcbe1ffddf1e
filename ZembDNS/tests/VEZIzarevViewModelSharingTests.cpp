// The application and zembdns-cli share config.json: the real tool changes it while the
// view model runs, and its data-changed notice crosses the (private) session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>
#include <tuple>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Process/ZembProcessError.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"

TEST(VEZIzarevViewModelSharing, ARewriteAddedByTheToolAnswersWithoutRestartAndSurvivesTheNextToggle) {
    ViewModelTestHarness harness;
    ASSERT_EQ(harness.sessionBus().problem(), "");
    const ZembDNSConfig config = harness.configOnFreePort();
    harness.writeConfig(config);
    const std::string port = std::to_string(config.proxyPort);
    VEZIzarevViewModel viewModel(harness.environment());
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }));

    // What the application delegate connects at launch.
    int notices = 0;
    const auto token = ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp::zembDNS, [&] {
        ++notices;
        viewModel.reloadFromDisk();
    });
    ASSERT_NE(token, 0u);
    int restarts = 0;
    QObject::connect(&viewModel, &VEZIzarevViewModel::proxyStatusChanged, [&] {
        if (!viewModel.proxyStatus().isRunning)
            ++restarts;
    });

    // The tool inherits the temporary home and the private bus from this process.
    const ZembProcessResult added = ZembProcessRunner::run(ZEMB_CLI_PATH, {"rewrite", "add", "printer.lan", "10.0.0.9"});
    ASSERT_EQ(added.exitCode, 0) << added.stderr;
    ASSERT_TRUE(runEventsUntil([&] { return notices > 0; })) << "no data-changed notice arrived";

    const ZembProcessResult dig = ZembProcessRunner::run(
        "/usr/bin/dig", {"@127.0.0.1", "-p", port, "printer.lan", "+short", "+tries=1", "+time=5"});
    EXPECT_EQ(dig.stdout, "10.0.0.9\n") << dig.stderr;
    EXPECT_EQ(restarts, 0);

    viewModel.toggleShield();
    const ZembDNSConfig onDisk = harness.readConfig();
    EXPECT_FALSE(onDisk.shieldEnabled);
    ASSERT_EQ(onDisk.localRewrites.size(), 1u);
    EXPECT_EQ(onDisk.localRewrites[0].domainPattern, "printer.lan");
    EXPECT_EQ(onDisk.localRewrites[0].targetIP, "10.0.0.9");

    ZembDistributedNotificationCenter::defaultCenter().removeObserver(token);
    viewModel.prepareForTermination();
}

TEST(VEZIzarevViewModelSharing, ChangesOfTheApplicationAndOfManyToolRunsAllLand) {
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel viewModel(harness.environment());
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }));

    constexpr int toolRunsPerRound = 100;
    constexpr int appChangesPerRound = 100;
    constexpr int lanes = 4;
    // Repeated rounds are for catching a rare interleaving, which the release run does; under
    // the sanitizers every tool start costs about 0.2 s of processor time, and one
    // round of the same concurrent writers shows a memory fault on these paths as well.
#if defined(ZEMB_ADDRESS_SANITIZER)
    constexpr int rounds = 1;
#else
    constexpr int rounds = 3;
#endif
    // A tool run takes longer the busier the machine is: the lanes are waited for as long
    // as they keep finishing runs.
    constexpr auto stall = std::chrono::minutes(2);
    std::set<std::string> expected;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> invalidReads{0};
        std::atomic<int> runsDone{0};
        std::atomic<int> lanesLeft{lanes};
        std::mutex failureLock;
        std::vector<std::string> failures;
        // The threads below stop and are joined however this round ends, a failed
        // assertion too, a lane's tool run in progress cancelled.
        // Reads every version of the file it catches: replaced whole, it always decodes.
        std::jthread reader([&](std::stop_token stop) {
            std::tuple<ino_t, long, long, off_t> lastRead{};
            while (!stop.stop_requested()) {
                struct stat info {};
                if (::stat(harness.configFile().c_str(), &info) == 0 &&
                    std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size) != lastRead) {
                    lastRead = {info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size};
                    std::ifstream file(harness.configFile());
                    std::stringstream text;
                    text << file.rdbuf();
                    try {
                        (void)nlohmann::json::parse(text.str()).get<ZembDNSConfig>();
                    } catch (const std::exception&) {
                        ++invalidReads;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::jthread> tools;
        for (int lane = 0; lane < lanes; ++lane) {
            tools.emplace_back([&, lane](std::stop_token stop) {
                const auto cancellation = std::make_shared<ZembProcessCancellation>();
                const std::stop_callback cancelOnStop(stop, [&] { cancellation->cancel(); });
                for (int n = lane; n < toolRunsPerRound && !stop.stop_requested(); n += lanes) {
                    const std::string pattern = "tool" + std::to_string(round) + "-" + std::to_string(n) + ".test";
                    try {
                        const ZembProcessResult run =
                            ZembProcessRunner::run(ZEMB_CLI_PATH, {"rewrite", "add", pattern, "10.0.0.1"},
                                                   std::nullopt, std::nullopt, false, cancellation);
                        if (run.exitCode != 0) {
                            std::lock_guard lock(failureLock);
                            failures.push_back(pattern + ": exit " + std::to_string(run.exitCode) + ", " +
                                               run.stderr);
                        }
                    } catch (const ZembProcessError&) {
                        break;  // cancelled: the test is ending
                    } catch (const std::exception& error) {
                        std::lock_guard lock(failureLock);
                        failures.push_back(pattern + ": " + error.what());
                    }
                    ++runsDone;
                }
                --lanesLeft;
            });
        }
        // The application's own changes on its main thread meanwhile: rules saved at once
        // and keystrokes saved by the background writer, with the writer's results taken
        // in between as the event loop takes them.
        for (int n = 0; n < appChangesPerRound; ++n) {
            if (n % 2 == 0) {
                const std::string pattern = "app" + std::to_string(round) + "-" + std::to_string(n) + ".test";
                viewModel.rules().addLocalRewrite(pattern, "10.0.0.2", "");
                expected.insert(pattern);
            } else {
                viewModel.updateConfigSavingLater([id = "id" + std::to_string(round) + "-" + std::to_string(n)](
                                                      ZembDNSConfig& config) { config.upstream.nextDNSProfileID = id; });
            }
            QCoreApplication::processEvents();
        }
        const auto failed = [&] {
            std::lock_guard lock(failureLock);
            return !failures.empty();
        };
        const bool finished = runEventsWhileProgressing([&] { return lanesLeft == 0 || failed(); },
                                                        [&] { return runsDone.load(); }, stall);
        {
            std::lock_guard lock(failureLock);
            ASSERT_TRUE(failures.empty())
                << failures.size() << " tool runs failed, first " << failures.front();
        }
        ASSERT_TRUE(finished) << "no tool run finished for " << stall.count() << " minutes; " << runsDone
                              << " of " << toolRunsPerRound << " done";
        tools.clear();
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel.isSavingConfigInBackground(); }));
        bool settled = false;
        ZembMainThread::post([&] { settled = true; });
        ASSERT_TRUE(runEventsUntil([&] { return settled; }));
        reader.request_stop();
        reader.join();
        EXPECT_EQ(runsDone, toolRunsPerRound);
        EXPECT_EQ(invalidReads, 0);
        for (int n = 0; n < toolRunsPerRound; ++n)
            expected.insert("tool" + std::to_string(round) + "-" + std::to_string(n) + ".test");

        const ZembDNSConfig onDisk = harness.readConfig();
        std::set<std::string> stored;
        for (const DNSRewriteRule& rule : onDisk.localRewrites)
            stored.insert(rule.domainPattern);
        std::vector<std::string> lost;
        std::ranges::set_difference(expected, stored, std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << lost.size() << " lost, first " << lost.front();
        EXPECT_EQ(onDisk.upstream.nextDNSProfileID, "id" + std::to_string(round) + "-99") << "the last keystroke";
        EXPECT_EQ(viewModel.config().upstream.nextDNSProfileID, onDisk.upstream.nextDNSProfileID);
    }
    viewModel.prepareForTermination();
    EXPECT_EQ(harness.readConfig().localRewrites.size(), expected.size());
}
