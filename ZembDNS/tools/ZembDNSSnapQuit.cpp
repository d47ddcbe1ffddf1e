// What the user sees of changes another program's hold on the configuration keeps from
// config.json: the question Quit asks while the hold lasts, and the studio's standing
// notice at the next start when the program ended under the hold.
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap quit|set-aside <code> <output folder>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <optional>

#include "ZembDNS/Studio/ZembDNSQuitQuestion.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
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
    // What an end under another program's hold left: the shield paused, a rewrite added and
    // the printer's changed, which zembdns-cli then replaced with a rule of its own.
    ZembDNSConfig changed = config;
    changed.shieldEnabled = false;
    changed.localRewrites = {DNSRewriteRule::make("nas.lan", "192.168.1.5"),
                             DNSRewriteRule::make("printer.lan", "10.0.0.6")};
    if (!DNSConfigStore(harness.dataFolder())
             .saveSetAside(
                 {.base = config, .changed = changed, .setAsideAt = std::chrono::system_clock::now()}))
        return 1;
    config.localRewrites = {DNSRewriteRule::make("printer.lan", "10.0.0.7")};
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
