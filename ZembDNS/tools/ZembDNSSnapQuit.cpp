// What the user sees of changes another program's hold on the configuration keeps from
// config.json: the question Quit asks while the hold lasts, the studio's notice that it quits
// once the change is saved, and the studio's standing notice at the next start when the
// program ended under the hold; and the notice of a save that failed on a full disk, with
// the question Quit then asks.
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap quit|quit-pending|set-aside|save-failed <code> <output folder>
// save-failed fills the file system of the temporary folder: run it on a small one of its own
// (scripts/studio-screenshots.sh mounts a tmpfs in a mount namespace of its own).

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <optional>

#include "ZembDNS/Studio/ZembDNSQuitQuestion.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembDNS/tools/ZembDNSSnapViews.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

std::optional<ZembLanguage> languageOf(int argc, char** argv, const char* view) {
    const std::optional<ZembLanguage> language = argc == 3 ? ZembLanguage::fromRaw(argv[1]) : std::nullopt;
    if (!language)
        std::fprintf(stderr, "usage: zembdns-snap %s <en|tr|ar|…> <output folder>\n", view);
    return language;
}

bool saveShot(QWidget& widget, const QString& path) {
    widget.show();
    const QDeadlineTimer settled(300);
    while (!settled.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool saved = widget.grab().toImage().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool standing(const VEZIzarevViewModel& viewModel, const std::string& id) {
    for (const auto& notice : viewModel.notices().standing())
        if (notice.id == id)
            return true;
    return false;
}

// Writes until the file system says it is full: the next save there fails as on a full disk.
bool fillFileSystemOf(const std::filesystem::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int written = 0; written < 1 << 14; ++written) {
        filler.write(block.data(), static_cast<std::streamsize>(block.size()));
        filler.flush();
        if (!filler)
            return true;
    }
    return false;  // not a small file system of its own: nothing to fill safely
}

QString fileFor(const QDir& out, const char* name, ZembLanguage language) {
    return out.filePath(QString::fromUtf8(name) + "-" + QString::fromUtf8(language.rawValue()) + ".png");
}

}  // namespace

int snapQuit(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageOf(argc, argv, "quit");
    if (!language)
        return 2;
    ZembLanguage::setCurrent(*language);
    // The command-line tool, stopped while it held the lock, as /proc/locks names it.
    const std::unique_ptr<QMessageBox> box(
        zembDNSQuitQuestion(DNSConfigStore::LockHolder{.pid = 48213, .command = "zembdns-cli"}, *language));
    return saveShot(*box, fileFor(QDir(QString::fromLocal8Bit(argv[2])), "studio-quit-while-held", *language))
               ? 0
               : 1;
}

int snapSetAside(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageOf(argc, argv, "set-aside");
    if (!language)
        return 2;
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.localRewrites = {DNSRewriteRule::make("printer.lan", "10.0.0.5")};
    config.remoteSubscriptions = {{.id = "0C000000-0000-4000-8000-000000000001",
                                   .name = "Ads",
                                   .urlString = "https://lists.example/ads.txt",
                                   .isEnabled = true,
                                   .ruleCount = 10}};
    // What an end under another program's hold left: the shield paused, a rewrite added and
    // the printer's changed, which zembdns-cli then replaced with a rule of its own, the cache
    // resized, a line and a remote list switched off; the next start's refresh of that list
    // is no one's change.
    ZembDNSConfig changed = config;
    changed.shieldEnabled = false;
    changed.localRewrites = {DNSRewriteRule::make("nas.lan", "192.168.1.5"),
                             DNSRewriteRule::make("printer.lan", "10.0.0.6")};
    changed.cacheMaxEntries = 1000;
    changed.customBlocklist.push_back("tracker.example");
    changed.remoteSubscriptions.front().isEnabled = false;
    if (!DNSConfigStore(harness.dataFolder())
             .saveSetAside(
                 {.base = config, .changed = changed, .setAsideAt = std::chrono::system_clock::now()}))
        return 1;
    config.localRewrites = {DNSRewriteRule::make("printer.lan", "10.0.0.7")};
    config.remoteSubscriptions.front().ruleCount = 1234;
    config.remoteSubscriptions.front().lastError = "timed out";
    harness.writeConfig(config);
    auto viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
    viewModel->setLanguage(*language);
    auto view = std::make_unique<ZembDNSStudioView>(*viewModel, ZembDNSCommandActions{});
    view->resize(ZembDNSStudioView::minimumStudioSize);
    const bool ok =
        saveShot(*view, fileFor(QDir(QString::fromLocal8Bit(argv[2])), "studio-set-aside-notice", *language));
    view.reset();
    viewModel->prepareForTermination();
    return ok ? 0 : 1;
}

// The studio at its smallest size over a view model in `language`, open before any notice
// comes, as the studio is in use when one does; closed in order at the end.
struct SmallestStudio {
    SmallestStudio(VEZIzarevViewModel::Environment environment, ZembLanguage language)
        : viewModel(std::make_unique<VEZIzarevViewModel>(std::move(environment))) {
        viewModel->setLanguage(language);
        view = std::make_unique<ZembDNSStudioView>(*viewModel, ZembDNSCommandActions{});
        view->resize(ZembDNSStudioView::minimumStudioSize);
        view->show();
        snapWaitFor([&] { return view->isVisible(); });
    }
    ~SmallestStudio() {
        view.reset();
        viewModel->prepareForTermination();
    }
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    std::unique_ptr<ZembDNSStudioView> view;
};

int snapQuitPending(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageOf(argc, argv, "quit-pending");
    if (!language)
        return 2;
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    VEZIzarevViewModel::Environment environment = harness.environment();
    environment.configLockWait = std::chrono::milliseconds(200);
    SmallestStudio studio(std::move(environment), *language);
    VEZIzarevViewModel& viewModel = *studio.viewModel;
    // The command-line tool holds the configuration; the user chose Quit When Saved.
    ForkedLockHolder holder(harness.dataFolder() / "config.json.lock", "zembdns-cli");
    viewModel.setShield(false);
    bool ok = false;
    if (holder.held() && snapWaitFor([&] { return standing(viewModel, "configLockHeld"); })) {
        viewModel.setQuitWaitsForSave(true);
        // The notices themselves, not the toasts that repeat them over the stream.
        snapWaitFor([&] { return !viewModel.notices().toastMessage(); });
        ok = saveShot(*studio.view, fileFor(QDir(QString::fromLocal8Bit(argv[2])), "studio-quit-pending", *language));
    } else {
        std::fprintf(stderr, "the lock's notice did not come\n");
    }
    holder.release();
    snapWaitFor([&] { return !viewModel.isSavingConfigInBackground(); });
    return ok ? 0 : 1;
}

int snapSaveFailed(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageOf(argc, argv, "save-failed");
    if (!language)
        return 2;
    ViewModelTestHarness harness;
    harness.writeConfig(harness.configOnFreePort());
    SmallestStudio studio(harness.environment(), *language);
    bool ok = false;
    if (!fillFileSystemOf(harness.dataFolder())) {
        std::fprintf(stderr, "the temporary folder is not on a small file system of its own\n");
    } else {
        studio.viewModel->setShield(false);
        // The warning's toast stays too, over the stream: both say the same.
        if (standing(*studio.viewModel, "configSaveFailed")) {
            const QDir out(QString::fromLocal8Bit(argv[2]));
            ok = saveShot(*studio.view, fileFor(out, "studio-save-failed", *language));
            // What Quit then asks: the change can be kept aside no more than saved.
            const std::unique_ptr<QMessageBox> box(
                zembDNSQuitUnsavedQuestion(studio.viewModel->configSaveFailureReason(), *language));
            ok = ok && saveShot(*box, fileFor(out, "studio-quit-unsaved", *language));
        } else {
            std::fprintf(stderr, "the save did not fail\n");
        }
    }
    std::filesystem::remove(harness.dataFolder() / "filler");
    return ok ? 0 : 1;
}
