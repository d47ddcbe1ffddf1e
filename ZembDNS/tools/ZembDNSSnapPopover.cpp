// Renders the tray's popover into a PNG for review, offscreen, in any language whose
// catalog ships; with --profile, after that profile's button was pressed, so the popover
// shows the change the click made in place of its hint.
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap popover <language code> <out.png> [--profile <slug>]

#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

#include <QAbstractButton>
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zembdns-snap popover <language code> <out.png> [--profile <slug>]\n");
    return 2;
}

}  // namespace

int snapPopover(int argc, char** argv) {
    if (argc != 3 && argc != 5)
        return usage();
    const auto language = ZembLanguage::fromRaw(argv[1]);
    std::optional<NetworkProfileKind> profile;
    if (argc == 5) {
        if (std::strcmp(argv[3], "--profile") != 0)
            return usage();
        profile = NetworkProfileKind::parse(argv[4]);
        if (!profile)
            return usage();
    }
    if (!language)
        return usage();

    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel viewModel(harness.environment());
    runEventsUntil([&] { return viewModel.proxyStatus().isRunning; });
    viewModel.setLanguage(*language);
    QApplication::setLayoutDirection(ZembQtLayoutDirection::of(*language));  // as the application follows it
    ZembDNSCommands commands(viewModel, [] {});
    const QColor accent = zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor());
    MenuBarDNSPopoverView view(viewModel, commands, accent);
    view.show();
    QApplication::processEvents();
    if (profile) {
        auto* button = view.findChild<QAbstractButton*>(
            QString("profile.") + QString::fromUtf8(profile->rawValue().data(), profile->rawValue().size()));
        if (!button)
            return 1;
        button->click();
    }
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    const bool saved = view.grab().save(QString::fromLocal8Bit(argv[2]));
    viewModel.prepareForTermination();
    if (!saved) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
