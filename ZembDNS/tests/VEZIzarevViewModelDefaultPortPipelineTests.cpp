// Binds the default port 5354: ctest runs it in a network namespace of its own.
#include <gtest/gtest.h>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"

TEST(VEZIzarevViewModelDefaultPortPipeline, ThePortRuleHoldsAndOnlyAChangedPortRestartsTheForwarder) {
    ViewModelTestHarness harness;
    VEZIzarevViewModel viewModel(harness.environment());
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }));

    // Every start reports a stopped status first; count those until a marker queued after
    // the change has run.
    int restarts = 0;
    QObject::connect(&viewModel, &VEZIzarevViewModel::proxyStatusChanged, [&] {
        if (!viewModel.proxyStatus().isRunning && viewModel.proxyStatus().lastError == std::nullopt)
            ++restarts;
    });
    auto settle = [&] {
        bool marker = false;
        ZembMainThread::post([&] { marker = true; });
        EXPECT_TRUE(runEventsUntil([&] { return marker; }));
    };

    struct Case {
        std::uint16_t requested;
        std::uint16_t stored;
    };
    const std::vector<Case> cases = {{80, 5354}, {53, 53}, {1023, 5354}, {1024, 1024}, {0, 5354}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.requested);
        restarts = 0;
        viewModel.updateConfig([&](ZembDNSConfig& config) { config.proxyPort = row.requested; });
        settle();
        EXPECT_EQ(viewModel.config().proxyPort, row.stored);
        EXPECT_EQ(harness.readConfig().proxyPort, row.stored);
        EXPECT_EQ(VEZIzarevViewModelProbe::proxyServer(viewModel)->currentStatus().listeningPort, row.stored);
        EXPECT_EQ(restarts, row.stored == 5354 ? 0 : 1);
        // Back to the default port for the next row.
        viewModel.updateConfig([](ZembDNSConfig& config) { config.proxyPort = 5354; });
        settle();
    }
    viewModel.prepareForTermination();
}
