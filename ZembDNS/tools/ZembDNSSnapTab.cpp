// Renders one studio tab into a PNG for review, from a data folder's config.json (and its
// remote-lists folder of stored list copies, when there is one), in a
// temporary home with a private session bus (nothing of the user's is read or written).
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap tab <tab> <language code> <data folder> <out.png> [--window] [--minimum]
//   tab: shieldQueries, encryptedDNS, blocklists, wireGuardProfiles or settingsLogs.
//   The window is grown to show the whole tab; --window keeps the window's usual size;
//   --minimum starts from the smallest window (1100 × 680) instead of the usual one.

#include "ZembDNS/tools/ZembDNSSnapViews.hpp"

#include <QApplication>
#include <QScrollArea>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zembdns-snap tab <tab> <language> <data folder> <out.png> [--window] [--minimum]\n");
    return 2;
}

void settle() {
    for (int pass = 0; pass < 4; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

}  // namespace

int snapTab(int argc, char** argv) {
    if (argc < 5)
        return usage();
    bool keepWindow = false;
    bool minimum = false;
    for (int index = 5; index < argc; ++index) {
        if (std::strcmp(argv[index], "--window") == 0)
            keepWindow = true;
        else if (std::strcmp(argv[index], "--minimum") == 0)
            minimum = true;
        else
            return usage();
    }
    const auto tab = VEZIzarevTab::fromRaw(argv[1]);
    const auto language = ZembLanguage::fromRaw(argv[2]);
    if (!tab || !language)
        return usage();
    const std::filesystem::path source = std::filesystem::path(argv[3]) / "config.json";

    ViewModelTestHarness harness;
    std::error_code error;
    std::filesystem::create_directories(harness.dataFolder(), error);
    if (std::filesystem::exists(source) &&
        !std::filesystem::copy_file(source, harness.configFile(), std::filesystem::copy_options::overwrite_existing,
                                    error)) {
        std::fprintf(stderr, "could not copy %s: %s\n", source.c_str(), error.message().c_str());
        return 1;
    }
    // The stored list copies, when the folder has them: the Rules tab's rows say what they hold.
    const std::filesystem::path copies = std::filesystem::path(argv[3]) / "remote-lists";
    if (std::filesystem::is_directory(copies)) {
        std::filesystem::copy(copies, harness.dataFolder() / "remote-lists",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              error);
        if (error) {
            std::fprintf(stderr, "could not copy %s: %s\n", copies.c_str(), error.message().c_str());
            return 1;
        }
    }
    VEZIzarevViewModel viewModel(harness.environment());
    viewModel.setLanguage(*language);
    viewModel.setSelectedTab(*tab);
    ZembDNSStudioView view(viewModel, ZembDNSCommandActions{});
    view.resize(minimum ? ZembDNSStudioView::minimumStudioSize : ZembDNSStudioView::defaultSize);
    view.show();
    settle();

    if (!keepWindow) {
        // The window grown until the whole tab fits, so the page draws over its ground.
        if (auto* page = qobject_cast<QScrollArea*>(view.tabContent())) {
            const int missing = page->widget()->sizeHint().height() - page->viewport()->height();
            if (missing > 0)
                view.resize(view.width(), view.height() + missing);
            settle();
        }
    }
    const QImage image = view.grab().toImage();
    const bool saved = image.save(QString::fromLocal8Bit(argv[4]));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[4]);
    viewModel.prepareForTermination();
    return saved ? 0 : 1;
}
