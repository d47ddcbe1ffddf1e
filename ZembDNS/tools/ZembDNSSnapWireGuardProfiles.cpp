// Renders the WireGuard tab for review on a NetworkManager of its own: the machine on
// "Starbucks Reserve" (so the first rule matched and Public Café is active) with three
// VPN connections, in a temporary home with a private session bus.
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap wireguard-profiles <en|tr> <out.png>

#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

#include <QApplication>
#include <QScrollArea>

#include <cstdio>
#include <memory>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/HoldingNetworkManager.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

namespace {

void settle() {
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

}  // namespace

int snapWireGuardProfiles(int argc, char** argv) {
    studioApplication();
    const auto language = argc == 3 ? ZembLanguage::fromRaw(argv[1]) : std::nullopt;
    if (!language) {
        std::fprintf(stderr, "usage: zembdns-snap wireguard-profiles <en|tr> <out.png>\n");
        return 2;
    }
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = true;
    harness.writeConfig(config);

    auto networkManager = std::make_shared<HoldingNetworkManager>();
    networkManager->join("Starbucks Reserve");
    networkManager->setVPNConnections({{"Office VPN", "vpn", "org.freedesktop.NetworkManager.openvpn", 2u},
                                       {"zemb-home", "wireguard", "", 1u},
                                       {"Travel", "wireguard", "", std::nullopt}});
    auto environment = harness.environment();
    environment.systemSources.networkManager = networkManager;
    environment.systemSources.resolvConf = harness.dataFolder() / "no-resolv.conf";
    environment.systemSources.resolvectl = "/nonexistent/resolvectl";
    environment.locateWireGuardBinary = [] { return std::filesystem::path("/usr/bin/wg-quick"); };
    VEZIzarevViewModel viewModel(environment);
    viewModel.setLanguage(*language);
    // The reading, the automatic switch and the end of its toast.
    runEventsUntil([&] { return viewModel.systemState().lastMatchedWiFiRule().has_value(); });
    runEventsUntil([&] { return !viewModel.notices().toastMessage(); });
    viewModel.setSelectedTab(VEZIzarevTab::wireGuardProfiles);

    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(ZembDNSStudioView::defaultSize);
    view.show();
    settle();
    if (auto* page = qobject_cast<QScrollArea*>(view.tabContent())) {
        const int missing = page->widget()->sizeHint().height() - page->viewport()->height();
        if (missing > 0)
            view.resize(view.width(), view.height() + missing);
        settle();
    }
    const bool saved = view.grab().toImage().save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[2]);
    viewModel.prepareForTermination();
    return saved ? 0 : 1;
}
