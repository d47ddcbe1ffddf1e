// status against a real forwarder on loopback: its probe stays on the machine and out of
// the figures, it tells the upstream's health the running application reported, and with
// nothing on the port the shield's state is only the stored setting.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

// A process id that ran and has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(ZembDNSCLIStatus, TheProbeStaysLocalAndUncountedAndTheUpstreamReportIsShown) {
    // The forwarder's upstream is a closed loopback port: a query it forwarded would fail
    // there and be logged as failed.
    auto blocklist = std::make_shared<BlocklistEngine>(
        std::set<BlocklistCategory>{}, std::vector<std::string>{}, std::vector<std::string>{});
    auto resolver = std::make_shared<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
    LocalDNSProxyServer::RuntimeConfig runtime;
    runtime.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "",
                                                      "", "127.0.0.1", LoopbackTestClient::unusedPort());
    auto server =
        LocalDNSProxyServer::create(blocklist, resolver, std::make_shared<DNSRewriteEngine>(), runtime);
    std::atomic<int> logged{0};
    server->setCallbacks([&](DNSQueryLogEntry&&) { ++logged; }, nullptr);
    server->start(0);
    const std::uint16_t port = server->currentStatus().listeningPort;

    CLITestHome home;
    ZembDNSConfig config;
    config.proxyPort = port;
    home.writeConfig(config);
    DNSConfigStore store(home.dataFolder());
    const std::string portText = "Port :" + std::to_string(port) + " answering";

    struct Case {
        const char* what;
        std::optional<DNSUpstreamHealthReport> report;
        std::string upstream;  // the line's part after the port
        nlohmann::json answering;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"no report", std::nullopt, " \xC2\xB7 Upstream not known (no report from the application)", nullptr,
         std::nullopt},
        {"failing",
         DNSUpstreamHealthReport{true, "Connection refused", static_cast<std::int32_t>(::getpid())},
         " \xC2\xB7 Upstream NOT ANSWERING (Connection refused)", false, "Connection refused"},
        {"answering", DNSUpstreamHealthReport{false, "", static_cast<std::int32_t>(::getpid())},
         " \xC2\xB7 Upstream answering", true, std::nullopt},
        {"left by an application that ended",
         DNSUpstreamHealthReport{true, "timed out", static_cast<std::int32_t>(endedProcess())},
         " \xC2\xB7 Upstream not known (no report from the application)", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(store.upstreamHealthURL());
        if (c.report) {
            ASSERT_TRUE(store.saveUpstreamHealth(*c.report));
        }
        const CLIRun text = home.run({"status"});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_TRUE(text.out.starts_with("ZembDNS Shield: ON \xC2\xB7 ")) << text.out;
        EXPECT_NE(text.out.find(portText + c.upstream + " \xC2\xB7 Rewrites: 0 \xC2\xB7 24h blocked 0/0\n"),
                  std::string::npos)
            << text.out;
        const nlohmann::json record = nlohmann::json::parse(home.run({"status", "--json"}).out);
        EXPECT_EQ(record.at("listenerAnswering"), true);
        EXPECT_EQ(record.at("upstreamAnswering"), c.answering);
        EXPECT_EQ(record.contains("upstreamError"), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(record.at("upstreamError"), *c.error);
        }
    }
    // Eight probes answered, none sent upstream, none logged (so none counted: the
    // application counts what the forwarder logs).
    EXPECT_EQ(logged.load(), 0);

    // Nothing on the port: the shield's state is only what is stored, and no upstream
    // report counts without a forwarder that answers.
    server->stop();
    const CLIRun down = home.run({"status"});
    EXPECT_TRUE(
        down.out.starts_with("ZembDNS Shield: ON (stored setting; nothing answers) \xC2\xB7 Profile: home"))
        << down.out;
    EXPECT_NE(down.out.find("NOT ANSWERING (Connection refused) \xC2\xB7 Rewrites"), std::string::npos)
        << down.out;
    const nlohmann::json record = nlohmann::json::parse(home.run({"status", "--json"}).out);
    EXPECT_EQ(record.at("shieldEnabled"), true);
    EXPECT_EQ(record.at("listenerAnswering"), false);
    EXPECT_EQ(record.at("upstreamAnswering"), nullptr);
}

}  // namespace
