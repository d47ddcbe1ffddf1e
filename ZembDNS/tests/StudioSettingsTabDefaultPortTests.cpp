// Presses the "5355" port button, so the forwarder moves to the real port 5355: ctest runs
// it in a network namespace of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/tests/support/SettingsTabFixture.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"

namespace {

class StudioSettingsTabDefaultPort : public SettingsTabFixture {};

}  // namespace

TEST_F(StudioSettingsTabDefaultPort, PortButtonMovesTheForwarderAndPressingItAgainSavesWithoutARestart) {
    writeResolvConf("nameserver 192.0.2.1\n");
    openSettings();
    const std::uint16_t freePort = config.proxyPort;
    auto* button = control<ZembDNSPill>("portButton5355");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isSelected());
    button->click();
    EXPECT_EQ(viewModel->config().proxyPort, 5355);
    EXPECT_EQ(harness.readConfig().proxyPort, 5355);
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(control<ZembDNSPill>("portButton5354")->isSelected());
    ASSERT_TRUE(runEventsUntil([&] {
        return viewModel->proxyStatus().isRunning && viewModel->proxyStatus().listeningPort == 5355;
    })) << viewModel->proxyStatus().lastError.value_or("");
    config.proxyPort = 5355;
    EXPECT_EQ(dig("doubleclick.net"), std::vector<std::string>{"0.0.0.0"});
    config.proxyPort = freePort;
    const auto old = dig("doubleclick.net");
    EXPECT_EQ(std::find(old.begin(), old.end(), "0.0.0.0"), old.end()) << "nothing answers on the old port";
    // The setup box's guide follows the port.
    EXPECT_NE(control<QLabel>("setupScript")->text().indexOf(QStringLiteral("-p 5355 ")), -1);

    // Pressed again: saved (the removed file is back) and the forwarder keeps running as it was.
    settle();  // status reports of the move already queued are not the re-press's
    int statusChanges = 0;
    QObject::connect(viewModel.get(), &VEZIzarevViewModel::proxyStatusChanged, [&] { ++statusChanges; });
    std::filesystem::remove(harness.configFile());
    button->click();
    settle();
    EXPECT_TRUE(std::filesystem::exists(harness.configFile()));
    EXPECT_EQ(harness.readConfig().proxyPort, 5355);
    EXPECT_EQ(statusChanges, 0);
    config.proxyPort = 5355;
    EXPECT_EQ(dig("doubleclick.net"), std::vector<std::string>{"0.0.0.0"});
}
