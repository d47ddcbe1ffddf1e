// The application and zembdns-cli share config.json: the real tool changes it while the
// view model runs, and its data-changed notice crosses the (private) session bus.
#include <gtest/gtest.h>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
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
