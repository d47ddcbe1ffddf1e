#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QMetaObject>
#include <thread>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

// A view model whose forwarder answers every "*.lan" name locally.
struct VEZIzarevViewModelIntake : testing::Test {
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;

    void SetUp() override {
        ZembDNSConfig config = harness.configOnFreePort();
        config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    }
    void TearDown() override { viewModel->prepareForTermination(); }

    // Sends the names through the forwarder's pipeline and waits until the view model
    // has counted them all.
    void query(int first, int last) {
        const auto before = viewModel->stats24h().totalQueries();
        for (int index = first; index <= last; ++index)
            VEZIzarevViewModelProbe::proxyServer(*viewModel)
                ->processQueryPacketSync(queryFor("q" + std::to_string(index) + ".lan"), "test");
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + (last - first + 1); }));
    }
    std::int64_t savedTotal() const {
        return DNSConfigStore(harness.dataFolder()).loadStats24h(std::chrono::system_clock::now()).totalQueries();
    }
};

}  // namespace

TEST_F(VEZIzarevViewModelIntake, TheLogKeepsTheNewest500AndThe501stDropsTheOldest) {
    query(1, 500);
    ASSERT_EQ(viewModel->queryLogs().size(), 500u);
    EXPECT_EQ(viewModel->queryLogs().back().domain, "q1.lan");

    query(501, 501);
    ASSERT_EQ(viewModel->queryLogs().size(), 500u);
    EXPECT_EQ(viewModel->queryLogs().front().domain, "q501.lan");
    EXPECT_EQ(viewModel->queryLogs().back().domain, "q2.lan");
    EXPECT_EQ(viewModel->queryLogs().front().action, DNSQueryAction::rewritten);

    // A burst larger than the log in one go: still the newest 500, newest first.
    query(502, 1300);
    EXPECT_EQ(viewModel->queryLogs().size(), 500u);
    EXPECT_EQ(viewModel->queryLogs().front().domain, "q1300.lan");
    EXPECT_EQ(viewModel->queryLogs().back().domain, "q801.lan");
    EXPECT_EQ(viewModel->stats24h().totalQueries(), 1300);
}

TEST_F(VEZIzarevViewModelIntake, StatisticsAreSavedAtTheFirstQueryThenAtMostOncePer8Seconds) {
    const auto start = harness.now;
    // Saves are written off the main thread: each check waits until none is under way.
    const auto written = [&] {
        EXPECT_TRUE(runEventsUntil([&] { return !viewModel->isSavingStatsInBackground(); }));
        return savedTotal();
    };
    query(1, 1);
    EXPECT_EQ(written(), 1) << "the first query saves at once";

    harness.now = start + std::chrono::seconds(3);
    query(2, 2);
    EXPECT_EQ(written(), 1) << "3 s after the save nothing is written";

    harness.now = start + std::chrono::milliseconds(7999);
    query(3, 3);
    EXPECT_EQ(written(), 1);

    harness.now = start + std::chrono::milliseconds(8000);
    query(4, 4);
    EXPECT_EQ(written(), 4) << "exactly 8.0 s after the save writes again";
}

// The change the throttle kept from the file reaches it shortly after the last change,
// with no further query: zembdns-cli status reads the studio's figures.
TEST(VEZIzarevViewModelTrailingSave, TheLastChangeOfABurstIsWrittenWithoutAnotherQuery) {
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
    harness.writeConfig(config);
    VEZIzarevViewModel::Environment environment = harness.environment();
    environment.statsTrailingSave = std::chrono::milliseconds(200);
    VEZIzarevViewModel viewModel(environment);
    const auto saved = [&] {
        return DNSConfigStore(harness.dataFolder()).loadStats24h(std::chrono::system_clock::now()).totalQueries();
    };
    const auto send = [&](int count) {
        const auto before = viewModel.stats24h().totalQueries();
        for (int index = 0; index < count; ++index)
            VEZIzarevViewModelProbe::proxyServer(viewModel)->processQueryPacketSync(
                queryFor("t" + std::to_string(index) + ".lan"), "test");
        ASSERT_TRUE(runEventsUntil([&] { return viewModel.stats24h().totalQueries() == before + count; }));
    };
    send(1);
    EXPECT_TRUE(runEventsUntil([&] { return saved() == 1; })) << "the first query saves at once";
    send(5);  // within the interval on the fake clock: no save from the queries themselves
    EXPECT_TRUE(runEventsUntil([&] { return saved() == 6; })) << saved();
    viewModel.prepareForTermination();
}

// Another program holds the configuration writers' lock (a `zembdns-cli` write stopped with
// Ctrl+Z): a statistics save waits for it off the main thread, which goes on serving
// events, and lands once the lock is free; the last figures are written at exit.
TEST(VEZIzarevViewModelStatsSave, ASaveWaitingForAnotherProgramsLockLeavesTheMainThreadServing) {
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
    harness.writeConfig(config);
    auto viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    const auto saved = [&] {
        return DNSConfigStore(harness.dataFolder()).loadStats24h(std::chrono::system_clock::now()).totalQueries();
    };
    const auto send = [&](const std::string& name) {
        const auto before = viewModel->stats24h().totalQueries();
        VEZIzarevViewModelProbe::proxyServer(*viewModel)->processQueryPacketSync(queryFor(name), "test");
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + 1; }));
    };

    const int held = ::open((harness.dataFolder() / "config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    send("first.lan");  // the first query saves at once

    // A queued event comes through while the save still waits; it frees the lock.
    bool delivered = false;
    bool pendingWhenDelivered = false;
    std::int64_t savedWhenDelivered = -1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            delivered = true;
            pendingWhenDelivered = viewModel->isSavingStatsInBackground();
            savedWhenDelivered = saved();
            ::flock(held, LOCK_UN);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(runEventsUntil([&] { return delivered; }));
    EXPECT_TRUE(pendingWhenDelivered);
    EXPECT_EQ(savedWhenDelivered, 0) << "nothing is written while another program holds the lock";
    EXPECT_TRUE(runEventsUntil([&] { return saved() == 1; })) << "the save lands once the lock is free";

    // Held again at exit: the figures the throttle kept back are written before the view
    // model goes, once the other program lets go.
    send("second.lan");
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread release([&] {
        while (!viewModel->isSavingStatsInBackground())
            std::this_thread::yield();
        ::flock(held, LOCK_UN);
    });
    viewModel->prepareForTermination();
    release.join();
    ::close(held);
    EXPECT_EQ(saved(), 2);
}
