// Binds the default port 5354: ctest runs this program alone (RESOURCE_LOCK port5354).
#include <gtest/gtest.h>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"

TEST(VEZIzarevViewModelDefaultPort, AFreshHomeListensOn5354BeforeAnyWindowWithTheDefaultDraft) {
    ViewModelTestHarness harness;
    ASSERT_EQ(harness.sessionBus().problem(), "");
    auto environment = harness.environment();
    VEZIzarevViewModel viewModel(environment);

    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }))
        << viewModel.proxyStatus().lastError.value_or("");
    EXPECT_EQ(viewModel.proxyStatus().listeningPort, 5354);
    // The built-in ads list answers locally, so no upstream is needed for a reply.
    const ZembProcessResult dig =
        ZembProcessRunner::run("/usr/bin/dig", {"@127.0.0.1", "-p", "5354", "doubleclick.net", "+short",
                                                "+tries=1", "+time=5"});
    EXPECT_EQ(dig.stdout, "0.0.0.0\n") << dig.stderr;

    const WireGuardConfig& draft = viewModel.wireGuardDraft();
    EXPECT_EQ(draft.name, "ZembTunnel");
    EXPECT_EQ(draft.interface.addresses, (std::vector<std::string>{"10.66.66.2/32", "fd42:42:42::2/128"}));
    EXPECT_EQ(draft.interface.dnsServers, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(draft.interface.mtu, 1420);
    EXPECT_FALSE(draft.interface.listenPort);
    EXPECT_TRUE(draft.interface.privateKey.empty());
    EXPECT_EQ(draft.peers.size(), 1u);
    EXPECT_TRUE(viewModel.wireGuardIssues().empty());

    std::optional<std::string> firstProxyLine;
    for (const auto& entry : harness.logEntries()) {
        if (entry.category == "proxy") {
            firstProxyLine = entry.message;
            break;
        }
    }
    EXPECT_EQ(firstProxyLine, "Local DNS proxy starting on 127.0.0.1:5354");
    viewModel.prepareForTermination();
}
