#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/FakeWiFi.hpp"
#include "ZembDNS/tests/support/HoldingNetworkManager.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"
#include "dns-core/tests/support/TestCertificateAuthority.hpp"

namespace {

// A configuration that switches to Public Café on "Cafe*" networks, read from
// `networkManager` by a monitor passing every `interval`; no other system source answers.
VEZIzarevViewModel::Environment cafeRuleEnvironment(ViewModelTestHarness& harness,
                                                    std::shared_ptr<NetworkManagerSource> networkManager,
                                                    std::chrono::milliseconds interval) {
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = true;
    // The pattern ends in a wildcard: "CafeNet" matches it and "HomeNet" does not, so the name of
    // the joined network alone decides whether the profile changes.
    config.wifiRules = {WiFiProfileRule::make(std::nullopt, "Cafe*", NetworkProfileKind::publicCafe, true)};
    harness.writeConfig(config);
    auto environment = harness.environment();
    environment.systemSources.networkManager = std::move(networkManager);
    // Neither path leads to anything usable, so the DNS settings of the machine that runs the test
    // cannot influence the result.
    environment.systemSources.resolvConf = harness.dataFolder() / "no-resolv.conf";
    environment.systemSources.resolvectl = "/nonexistent/resolvectl";
    environment.monitorInterval = interval;
    return environment;
}

}  // namespace

TEST(VEZIzarevViewModelSystemState, TheMonitorSwitchesProfileWhenTheMachineMovesToAnotherWiFi) {
    ViewModelTestHarness harness;
    auto wifi = std::make_shared<FakeWiFi>();
    wifi->join("HomeNet");
    VEZIzarevViewModel viewModel(cafeRuleEnvironment(harness, wifi, std::chrono::milliseconds(100)));
    // Waiting for "HomeNet" to show proves that the first reading is over. The switch further down
    // can then come from a later monitor pass alone.
    ASSERT_TRUE(
        runEventsUntil([&] { return viewModel.systemState().systemDNSStatus().currentSSID == "HomeNet"; }));
    EXPECT_EQ(viewModel.config().activeProfileKind, NetworkProfileKind::home);

    // The view model holds this same object as its source and is not told about the move; it has
    // to find the new name by reading again.
    wifi->join("CafeNet");
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.config().activeProfileKind == NetworkProfileKind::publicCafe; }))
        << "the monitor kept evaluating the Wi-Fi name read at start";
    ASSERT_TRUE(viewModel.systemState().lastMatchedWiFiRule());
    EXPECT_EQ(viewModel.systemState().lastMatchedWiFiRule()->ssidPattern, "Cafe*");
    EXPECT_EQ(viewModel.notices().toastMessage(), "Auto-switched to Public Café (CafeNet) · upstream Cloudflare 1.1.1.1 → Mullvad AdBlock · categories 4 → 6");
    viewModel.prepareForTermination();
}

TEST(VEZIzarevViewModelSystemState, AWiFiReadingThatHangsIsNotJoinedByAnotherEveryPass) {
    ViewModelTestHarness harness;
    auto networkManager = std::make_shared<HoldingNetworkManager>();
    networkManager->join("CafeNet");
    // Held before the view model exists, so that the reading made at its start is caught as well.
    networkManager->hold();
    VEZIzarevViewModel viewModel(cafeRuleEnvironment(harness, networkManager, std::chrono::milliseconds(20)));
    // Released before the view model waits for its workers, also when an assertion fails.
    const std::unique_ptr<HoldingNetworkManager, void (*)(HoldingNetworkManager*)> releaseAtEnd(
        networkManager.get(), [](HoldingNetworkManager* held) { held->release(); });
    // The start's reading and the first monitor pass's are out and held.
    ASSERT_TRUE(runEventsUntil([&] { return networkManager->heldReadings() == 2; }));
    // Twenty-five passes later no further reading has started beside them.
    bool waited = false;
    // A timer instead of a sleep, because the event loop has to keep turning for the passes to
    // happen: 500 ms at one pass per 20 ms gives the twenty-five.
    QTimer::singleShot(std::chrono::milliseconds(500), [&] { waited = true; });
    ASSERT_TRUE(runEventsUntil([&] { return waited; }));
    EXPECT_EQ(networkManager->readings(), 2);

    // The guard above releases once more when the test ends, so release() has to accept a second
    // call.
    networkManager->release();
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.config().activeProfileKind == NetworkProfileKind::publicCafe; }))
        << "the answered reading is used, and the monitor reads again";
    viewModel.prepareForTermination();
}

TEST(VEZIzarevViewModelSystemState, EnabledRemoteListsAreDownloadedAgainAtStartOneAfterAnother) {
    // The certificate the server presents comes from a throwaway authority. SSL_CERT_FILE must
    // name that authority before the view model is built, since the downloads begin with its
    // start.
    TestCertificateAuthority authority;
    LocalPythonServer server(LocalPythonServer::supportScript("blocklist_https_server.py"),
                             {authority.serverCertificate().string(), authority.serverKey().string()});
    ::setenv("SSL_CERT_FILE", authority.caCertificate().c_str(), 1);
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port());

    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    auto subscription = [](std::string name, std::string url, bool enabled) {
        RemoteBlocklistSubscription list;
        list.id = zembMakeUUID();
        list.name = std::move(name);
        list.urlString = std::move(url);
        list.isEnabled = enabled;
        return list;
    };
    // The switched-off list has the same working address as "Hosts". Had it been downloaded, it
    // would have succeeded and carried a lastUpdated time, which is what the check below looks
    // for.
    config.remoteSubscriptions = {subscription("Switched off", base + "/hosts.txt", false),
                                  subscription("Hosts", base + "/hosts.txt", true),
                                  subscription("Gone", base + "/missing.txt", true)};
    harness.writeConfig(config);
    auto environment = harness.environment();
    environment.refreshRemoteListsAtStart = true;
    VEZIzarevViewModel viewModel(environment);
    // Taken before the event loop runs, as the baseline without downloaded rules; the final count
    // has to be this number plus 3.
    const auto builtInCount = viewModel.activeBlocklistRuleCount();

    // Through the one download queue: the first list shows as downloading at once, and
    // the failing list, last, ends the queue with its error stored in its row.
    EXPECT_EQ(viewModel.rules().importingListID(), config.remoteSubscriptions[1].id);
    // Looks the row up anew and returns a copy, because the configuration changes while the
    // downloads report their results.
    auto list = [&](std::size_t index) { return viewModel.config().remoteSubscriptions.at(index); };
    // Both conditions are needed: an error in the last row does not by itself say that the queue
    // has ended, and an idle queue does not say that the last list was tried.
    ASSERT_TRUE(
        runEventsUntil([&] { return !viewModel.rules().isImportingRemoteList() && list(2).lastError; }));
    EXPECT_EQ(list(1).ruleCount, 3);
    EXPECT_EQ(list(2).lastError, "Remote blocklist returned HTTP 404.");
    EXPECT_FALSE(list(0).lastUpdated) << "a list switched off is not downloaded";
    EXPECT_EQ(viewModel.activeBlocklistRuleCount(), builtInCount + 3) << "one list of three rules, once";
    // Asks the engine directly, which shows that the downloaded rules are in use and not just
    // counted, and that a block is attributed to the list by its name.
    const BlocklistDecision decision =
        VEZIzarevViewModelProbe::blocklistEngine(viewModel)->evaluate("ads.example");
    ASSERT_EQ(decision.kind(), BlocklistDecision::Kind::blocked);
    EXPECT_EQ(decision.source(), BlocklistMatchSource::remoteList("Hosts"));
    viewModel.prepareForTermination();
    ::unsetenv("SSL_CERT_FILE");
}

TEST(VEZIzarevViewModelSystemState, TheLanguageSwitchIsKeptForTheSuiteAndSpeaksAtOnce) {
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel viewModel(harness.environment());
    int changes = 0;
    QObject::connect(&viewModel, &VEZIzarevViewModel::changed, [&] { ++changes; });

    viewModel.setLanguage(ZembLanguage::tr);
    EXPECT_GE(changes, 1);
    // Reads the language through the static accessor and not through the view model, so the choice
    // must have reached the shared setting.
    EXPECT_EQ(ZembLanguage::current(), ZembLanguage::tr);
    viewModel.setShield(true);
    EXPECT_EQ(viewModel.notices().toastMessage(), "ZembDNS Kalkanı Aktif");
    viewModel.switchProfile(NetworkProfileKind::office);
    EXPECT_EQ(viewModel.notices().toastMessage(),
              "Aktif profil: Ofis · üst DNS Cloudflare 1.1.1.1 → Quad9 9.9.9.9 · kategoriler 4 → 3");
    viewModel.prepareForTermination();
}
