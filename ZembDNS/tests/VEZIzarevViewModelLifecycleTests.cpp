/*
 * Follows the view model from construction to shutdown: which WireGuard tunnel it opens with, how
 * toasts expire, what happens when its port is taken and what shutdown leaves behind. Each test
 * stores a configuration on a free port before it builds the view model, because construction is
 * what loads the file and starts the forwarder. Status, query and toast changes arrive as events
 * on the main thread, so the tests wait with runEventsUntil, which keeps delivering them. Each
 * view model is ended with prepareForTermination.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

namespace {

// Fills in only an address. The missing private key is deliberate input for the draft test, which
// needs a tunnel that validation complains about.
WireGuardConfig tunnel(std::string id, std::string name) {
    WireGuardInterface interface;
    interface.addresses = {"10.0.0.2/32"};
    return WireGuardConfig::make(std::move(id), std::move(name), interface);
}

const std::string firstID = "11111111-1111-4111-8111-111111111111";
const std::string secondID = "22222222-2222-4222-8222-222222222222";

}  // namespace

TEST(VEZIzarevViewModelLifecycle, TheWireGuardDraftIsTheSelectedStoredTunnelElseTheFirst) {
    struct Case {
        const char* what;
        std::optional<std::string> selected;
        std::string expectedName;
    };
    const std::vector<Case> cases = {
        {"no selection", std::nullopt, "First"},
        {"selection of a tunnel that is gone", "33333333-3333-4333-8333-333333333333", "First"},
        {"selection of the second", secondID, "Second"},
    };
    // Each row gets its own harness and view model, because the draft is chosen from the stored
    // configuration at construction. With the unknown id 3333..., neither stored tunnel matches
    // and the draft falls back to "First".
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ViewModelTestHarness harness;
        ZembDNSConfig config = harness.configOnFreePort();
        config.wireGuardConfigs = {tunnel(firstID, "First"), tunnel(secondID, "Second")};
        config.selectedWireGuardConfigID = row.selected;
        harness.writeConfig(config);
        VEZIzarevViewModel viewModel(harness.environment());
        EXPECT_EQ(viewModel.wireGuard().wireGuardDraft().name, row.expectedName);
        // Stored tunnels are judged (issues carry fresh ids, so compare what they say): these
        // have no private key.
        auto said = [](const std::vector<WireGuardValidationIssue>& issues) {
            std::vector<std::string> texts;
            for (const auto& issue : issues)
                texts.push_back(issue.field + ": " + issue.messageEN);
            return texts;
        };
        EXPECT_EQ(said(viewModel.wireGuard().wireGuardIssues()),
                  said(WireGuardConfigEngine::validate(viewModel.wireGuard().wireGuardDraft())));
        // Without this check, two empty lists would compare equal above and the test would pass
        // even if stored tunnels were never judged.
        EXPECT_FALSE(viewModel.wireGuard().wireGuardIssues().empty());
        viewModel.prepareForTermination();
    }
}

TEST(VEZIzarevViewModelLifecycle, ShutdownSavesStopsAndRemovesTheLiveTile) {
    ViewModelTestHarness harness;
    ASSERT_EQ(harness.sessionBus().problem(), "");
    ZembDNSConfig config = harness.configOnFreePort();
    // The rewrite answers printer.lan locally, so the query below completes without an upstream.
    config.localRewrites = {DNSRewriteRule::make("printer.lan", "10.0.0.9", "", true)};
    harness.writeConfig(config);
    const auto port = config.proxyPort;

    VEZIzarevViewModel viewModel(harness.environment());
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }));
    // The tile must exist now, or its absence after shutdown would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(harness.liveTileFile()));
    VEZIzarevViewModelProbe::proxyServer(viewModel)->processQueryPacketSync(queryFor("printer.lan"), "test");
    // Waits until the query has reached the view model; the saved total of 1 checked after
    // shutdown depends on it.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.queryLogs().size() == 1; }));
    // Leaves a toast showing, so shutdown has to cope with its clear timer still running.
    viewModel.showToast("pending", false);

    viewModel.prepareForTermination();
    // stop() reported the forwarder's last (stopped) status before it returned; its hop to
    // this thread is queued now, is delivered here, and must not bring the tile back.
    QCoreApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(harness.liveTileFile()));
    EXPECT_EQ(DNSConfigStore(harness.dataFolder()).loadStats24h(std::chrono::system_clock::now()).totalQueries(), 1);
    EXPECT_EQ(harness.readConfig().proxyPort, port);
    const auto entries = harness.logEntries();
    ASSERT_FALSE(entries.empty());
    // Must be the very last entry: anything logged after it would mean that work went on past the
    // end of shutdown.
    EXPECT_EQ(entries.back().message, "ZembDNS terminated cleanly");
    EXPECT_EQ(entries.back().category, "lifecycle");
    EXPECT_TRUE(LoopbackTestClient::portIsFree(port));
}

TEST(VEZIzarevViewModelLifecycle, ANewerToastGetsItsFullTimeAndTheErrorFlagOutlivesTheMessage) {
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel viewModel(harness.environment());

    viewModel.showToast("first", true);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Uses up 1000 ms of the first toast's 3200 ms. If its timer survived the second toast, it
    // would clear that one after about 2200 ms, and the elapsed check below would fail.
    runEventsUntil([&] { return sinceFirst.elapsed() >= 1000; });
    // Started before the toast, so it can only read more than the toast's own timer.
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    viewModel.showToast("second", true);
    EXPECT_EQ(viewModel.notices().toastMessage(), "second");

    ASSERT_TRUE(runEventsUntil([&] { return !viewModel.notices().toastMessage(); }));
    // The first toast's clear time passed long before; the second still got its 3.2 s.
    EXPECT_GE(sinceSecond.elapsed(), 3200);
    // Clearing the message leaves the flag as the second toast set it, so the flag alone does not
    // tell whether a toast is showing.
    EXPECT_TRUE(viewModel.notices().toastIsError());
    viewModel.prepareForTermination();
}

TEST(VEZIzarevViewModelLifecycle, APortHeldByAnotherProgramIsReportedAndLoggedNotFatal) {
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    harness.writeConfig(config);
    // Another program holds both protocols on the port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(config.proxyPort);
    // UDP and TCP ports are separate, so each protocol needs its own socket to block the forwarder
    // fully. Both are bound before the view model exists, since its construction starts the
    // forwarder, and stay open until it has ended.
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(tcp, 1), 0);

    VEZIzarevViewModel viewModel(harness.environment());
    // Matches only the fixed start of the message; the reason that follows is left open.
    auto warned = [&] {
        for (const auto& entry : harness.logEntries()) {
            if (entry.level == ZembLogLevel::warn && entry.category == "proxy" &&
                entry.message.starts_with("Local DNS proxy error: "))
                return true;
        }
        return false;
    };
    // Waits for the status and the log entry together, so the test does not depend on which of
    // them shows up first.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().lastError.has_value() && warned(); }));
    EXPECT_FALSE(viewModel.proxyStatus().isRunning);
    viewModel.prepareForTermination();
    ::close(udp);
    ::close(tcp);
}
