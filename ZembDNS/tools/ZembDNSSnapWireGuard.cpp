// Renders the WireGuard tab with tunnels holding throwaway keys, for review and for the
// QR check: the window grown to the whole tab, or only the mobile QR plate. Runs in a
// temporary home with a private session bus; nothing of the user's is read or written.
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap wireguard <en|tr> <out.png> [--tunnels N] [--qr] [--plate]
//   --qr shows the mobile QR panel in place of the preview; --plate writes only the
//   white plate with the code (what a phone camera sees).

#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

#include <QApplication>
#include <QScrollArea>

#include <cstdio>
#include <cstring>
#include <string>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardPreviewPanel.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardProfilesTabView.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardStudioCard.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zembdns-snap wireguard <en|tr> <out.png> [--tunnels N] [--qr] [--plate]\n");
    return 2;
}

void settle() {
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// A tunnel as "New Tunnel" makes it, with a server key filled in.
WireGuardConfig throwawayTunnel(int number) {
    const WireGuardKeypair own = WireGuardConfigEngine::generateKeypair();
    const WireGuardKeypair server = WireGuardConfigEngine::generateKeypair();
    WireGuardInterface interface;
    interface.privateKey = own.privateKeyBase64;
    interface.addresses = {"10.66.66.2/32", "fd42:42:42::2/128"};
    interface.dnsServers = {"127.0.0.1"};
    interface.mtu = 1420;
    WireGuardPeer peer = WireGuardPeer::defaultPeer();
    peer.name = "Gateway Peer";
    peer.publicKey = server.publicKeyBase64;
    peer.presharedKey = own.presharedKeyBase64;
    peer.allowedIPs = {"0.0.0.0/0", "::/0"};
    return WireGuardConfig::make(zembMakeUUID(), "ZembTunnel " + std::to_string(number), interface, {peer});
}

}  // namespace

int snapWireGuard(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const auto language = ZembLanguage::fromRaw(argv[1]);
    if (!language)
        return usage();
    int tunnels = 2;
    bool qr = false;
    bool plate = false;
    for (int index = 3; index < argc; ++index) {
        if (std::strcmp(argv[index], "--qr") == 0)
            qr = true;
        else if (std::strcmp(argv[index], "--plate") == 0)
            plate = qr = true;
        else if (std::strcmp(argv[index], "--tunnels") == 0 && index + 1 < argc)
            tunnels = std::atoi(argv[++index]);
        else
            return usage();
    }

    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    for (int number = 1; number <= tunnels; ++number)
        config.wireGuardConfigs.push_back(throwawayTunnel(number));
    if (!config.wireGuardConfigs.empty())
        config.selectedWireGuardConfigID = config.wireGuardConfigs.front().id;
    harness.writeConfig(config);
    VEZIzarevViewModel viewModel(harness.environment());
    viewModel.setLanguage(*language);
    viewModel.setSelectedTab(VEZIzarevTab::wireGuardProfiles);
    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(ZembDNSStudioView::defaultSize);
    view.show();
    settle();
    auto* tab = qobject_cast<WireGuardProfilesTabView*>(view.tabContent());
    if (!tab)
        return 1;
    tab->form()->setShowMobileQRCode(qr);
    settle();
    // The window grown until the whole tab fits, so the page draws over its ground.
    const int missing = tab->widget()->sizeHint().height() - tab->viewport()->height();
    if (missing > 0)
        view.resize(view.width(), view.height() + missing);
    settle();

    const QImage image = plate ? tab->wireGuardStudioCard()->previewPanel()->qrPlate()->grab().toImage()
                               : view.grab().toImage();
    const bool saved = image.save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[2]);
    viewModel.prepareForTermination();
    return saved ? 0 : 1;
}
