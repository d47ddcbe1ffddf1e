#pragma once

#include <functional>
#include <memory>

#include "ZembDNS/Tabs/WireGuard/LocalTunnelsCard.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiAutoProfileCard.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardProfilesTabView.hpp"
#include "ZembDNS/tests/support/HoldingNetworkManager.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"

// The WireGuard tab over a real view model whose NetworkManager is `networkManager`;
// resolv.conf and resolvectl are absent, so a reading asks NetworkManager alone.
class WireGuardTabFixture : public TabTestFixture {
protected:
    // A reading still held would keep the view model's workers, and so its end, waiting.
    void TearDown() override {
        networkManager->release();
        TabTestFixture::TearDown();
    }

    // Builds the view model (as start() does, with the fake NetworkManager) and opens the
    // tab once the start-up reading has arrived.
    void openWireGuardTab() {
        harness.writeConfig(config);
        auto environment = harness.environment();
        environment.addressOverrides = upstream().overrides();
        environment.desktop = desktop;
        environment.systemSources.networkManager = networkManager;
        environment.systemSources.resolvConf = harness.dataFolder() / "no-resolv.conf";
        environment.systemSources.resolvectl = "/nonexistent/resolvectl";
        environment.systemStateTimeLimit = timeLimit;
        if (locateWireGuardBinary)
            environment.locateWireGuardBinary = locateWireGuardBinary;
        viewModel = std::make_unique<VEZIzarevViewModel>(environment);
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
        viewModel->setLanguage(ZembLanguage::en);
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->systemState().isRefreshingSystemState(); }));
        openTab(VEZIzarevTab::wireGuardProfiles);
        ASSERT_NE(tab(), nullptr);
    }
    WireGuardProfilesTabView* tab() const { return tabView<WireGuardProfilesTabView>(); }
    WiFiAutoProfileCard* wifiCard() const { return tab()->wifiAutoProfileCard(); }
    LocalTunnelsCard* tunnelsCard() const { return tab()->localTunnelsCard(); }

    // Presses the card's refresh button and waits for the reading to arrive.
    void pressRefresh() {
        wifiCard()->refreshButton()->click();
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->systemState().isRefreshingSystemState(); }));
        settle();
    }

    std::shared_ptr<HoldingNetworkManager> networkManager = std::make_shared<HoldingNetworkManager>();
    // Generous, so that a loaded machine never gives up on a reading that answers.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
    std::function<std::optional<std::filesystem::path>()> locateWireGuardBinary;
};
