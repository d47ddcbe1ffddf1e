/*
 * Runs a whole view model against a local DoH resolver behind a relay that can go silent, then
 * plays a logind wake signal on a private bus and checks that the stale upstream connection is
 * closed and the next query is answered. Queries go from the UDP test client through the forwarder
 * and the relay to unbound. The resolver, relay and bus must be up before the environment that
 * carries their addresses, and a connection must be open before the relay silences it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <stdexcept>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/tests/support/FaultyRelay.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

namespace {

using namespace std::chrono_literals;

// A bus of the test's own standing for the system bus, where the test plays logind.
class StandInSystemBus {
public:
    StandInSystemBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address"}) {
        address_ = daemon_.readLine(30s).value_or("");
        // No line within 30 s and an empty line both end here, so a constructed object has a
        // non-empty address.
        if (address_.empty())
            throw std::runtime_error("dbus-daemon gave no address");
    }
    const std::string& address() const { return address_; }

private:
    ZembTestDaemon daemon_;
    std::string address_;
};

}  // namespace

// The running application closes its upstream connection when the machine wakes: the one
// the forwarder opened at start leads nowhere now (the relay swallows it), and with no
// query outstanding nothing else would notice before the next query paid for it.
TEST(VEZIzarevViewModelNetworkChange, WakingFromSleepClosesTheUpstreamConnection) {
    ViewModelTestHarness harness;
    LocalUnbound unbound(LocalUnbound::Options{.certificateHostNames = {"cloudflare-dns.com"}});
    unbound.start();
    ::setenv("SSL_CERT_FILE", unbound.caFile().c_str(), 1);
    FaultyRelay relay(unbound.dohPort());
    StandInSystemBus systemBus;

    ZembDNSConfig config = harness.configOnFreePort();
    config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST);
    harness.writeConfig(config);
    auto environment = harness.environment();
    // TLS still sees the host name that unbound's certificate carries, while the bytes go to the
    // relay on loopback.
    environment.addressOverrides = {{"cloudflare-dns.com", {"127.0.0.1", relay.port()}}};
    environment.systemBusAddress = systemBus.address();
    auto viewModel = std::make_unique<VEZIzarevViewModel>(environment);
    // D-Bus does not keep signals for late subscribers: a wake sent before the watch listens would
    // be lost.
    ASSERT_TRUE(VEZIzarevViewModelProbe::networkWatch(*viewModel).waitUntilWatching());
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
    const std::uint16_t port = viewModel->proxyStatus().listeningPort;
    ASSERT_TRUE(LoopbackTestClient::udpExchange(port, queryFor("before.wild.zemb.test")).has_value());
    // With one connection faulted, the later wait for faultedEnded == faulted needs 1 == 1 and
    // cannot pass as 0 == 0.
    ASSERT_EQ(relay.fault(FaultyRelay::Fault::silent), 1u);

    {
        QDBusConnection login = QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()),
                                                              QStringLiteral("stand-in-logind"));
        ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusMessage woke = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("PrepareForSleep"));
        // logind sends true before sleep and false after it, so false is the wake.
        woke << false;
        ASSERT_TRUE(login.send(woke));
        EXPECT_TRUE(
            relay.waitUntil([](const FaultyRelay::Counts& c) { return c.faultedEnded == c.faulted; }, 30s));
        login.unregisterService(QStringLiteral("org.freedesktop.login1"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-logind"));

    const auto after = LoopbackTestClient::udpExchange(port, queryFor("after.wild.zemb.test"));
    ASSERT_TRUE(after.has_value());
    // The low four bits of header byte 3 are the RCODE: 0x83 would give 3, NXDOMAIN.
    EXPECT_EQ(after->at(3) & 0x0F, 0);  // NOERROR, over a new connection
    bool logged = false;
    for (const auto& entry : harness.logEntries())
        logged |= entry.category == "upstream" && entry.message.starts_with("Woke from sleep");
    EXPECT_TRUE(logged);
    viewModel->prepareForTermination();
    // Destroyed before the variable is unset, so the view model has the test's CA file for its
    // whole life.
    viewModel.reset();
    ::unsetenv("SSL_CERT_FILE");
}
