// Renders the studio window into PNGs for review: the Shield tab with a filled stream and
// the most-blocked list (also at the smallest window size), the empty state, the header's
// language menu, the listener banner, negative answers in the stream, a stopped upstream
// (over a loopback unbound) and the stream held under the pointer, in English and Turkish.
// Runs in a temporary home with a private session bus; the forwarder listens on free
// loopback ports and answers the sample names locally (rewrites and blocks).
// Usage: QT_QPA_PLATFORM=offscreen zembdns-snap studio <output folder>
// The Shield tab and the language menu in any other language, from its shipped catalog, and
// the Shield tab at the smallest window with every verdict and a long toast:
//        QT_QPA_PLATFORM=offscreen zembdns-snap language <code> <output folder>
// (with the listener banner over a held port, at the usual and the smallest window)
// Live Test with the shield paused, in any language:
//        QT_QPA_PLATFORM=offscreen zembdns-snap live-test <code> <output folder>
// A link's question, asked after a switch in the header's language menu, and the Version &
// Logs sheet at its smallest size, in any language:
//        QT_QPA_PLATFORM=offscreen zembdns-snap link|sheet <code> <output folder>

#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Studio/ZembDNSURLCommandConfirmation.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/LoopbackUpstream.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembDNS/tools/ZembDNSSnapViews.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "dns-core/forwarder/LoopbackSocket.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

// UDP and TCP of a port held as another program would hold them: the listener cannot
// take either, so the studio shows it not listening.
class HeldPort {
public:
    explicit HeldPort(std::uint16_t port) : udp_(port), tcp_(LoopbackSocket::bound(SOCK_STREAM, port)) {
        if (tcp_ >= 0)
            ::listen(tcp_, 4);
    }
    ~HeldPort() {
        if (tcp_ >= 0)
            ::close(tcp_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

private:
    StudioHeldPort udp_;
    int tcp_;
};

bool save(QWidget& widget, const QString& path) {
    widget.show();
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    // Lists lay their rows out again a moment after a resize.
    const QDeadlineTimer settled(300);
    while (!settled.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool saved = widget.grab().toImage().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The studio with its header's language menu open: every language in its own script, in
// one column; the menu is its own window, drawn over the studio where it opened.
bool saveLanguageMenu(ZembDNSStudioView& view, const QString& path) {
    view.show();
    QApplication::processEvents();
    auto* button = view.findChild<ZembLanguageMenuButton*>();
    if (!button)
        return false;
    button->click();
    QMenu* menu = button->menu();
    const QDeadlineTimer opened(5000);
    while (!menu->isVisible() && !opened.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    const QImage studio = view.grab().toImage();
    const QImage list = menu->grab().toImage();
    const QPoint at = view.mapFromGlobal(menu->pos());
    menu->hide();
    QImage shot(QSize(std::max(studio.width(), at.x() + list.width()), std::max(studio.height(), at.y() + list.height())),
                QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(0x0b, 0x16, 0x1d));  // a dark desktop where the menu reaches past the window
    QPainter painter(&shot);
    painter.drawImage(0, 0, studio);
    painter.drawImage(at, list);
    painter.end();
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

struct Studio {
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    std::unique_ptr<ZembDNSStudioView> view;

    explicit Studio(std::uint16_t port = 0, const EncryptedDNSResolver::AddressOverrides& overrides = {}) {
        ZembDNSConfig config = harness.configOnFreePort();
        if (port)
            config.proxyPort = port;
        config.localRewrites = {DNSRewriteRule::make("*.home.lan", "192.168.1.20"),
                                DNSRewriteRule::make("nas.lan", "192.168.1.5")};
        config.customBlocklist = {"doubleclick.net", "ads.example", "tracker.example", "metrics.example"};
        harness.writeConfig(config);
        VEZIzarevViewModel::Environment environment = harness.environment();
        environment.addressOverrides = overrides;
        viewModel = std::make_unique<VEZIzarevViewModel>(environment);
        view = std::make_unique<ZembDNSStudioView>(*viewModel, ZembDNSCommandActions{});
    }
    ~Studio() {
        view.reset();
        viewModel->prepareForTermination();
    }
    void fill() {
        const std::pair<const char*, int> names[] = {
            {"doubleclick.net", 37}, {"ads.example", 12}, {"pixel.tracker.example", 6}, {"metrics.example", 1},
            {"tv.home.lan", 4},      {"nas.lan", 3},      {"printer.home.lan", 2}};
        int sent = 0;
        for (int round = 0; round < 40; ++round)
            for (const auto& [name, times] : names)
                if (round < times) {
                    VEZIzarevViewModelProbe::proxyServer(*viewModel)
                        ->processQueryPacketSync(queryFor(name), "snapshot");
                    ++sent;
                }
        runEventsUntil([&] { return viewModel->stats24h().totalQueries() >= sent; });
        if (auto* tab = qobject_cast<ZembDNSShieldTab*>(view->tabContent()); tab && tab->topBlockedToggle())
            tab->topBlockedToggle()->setChecked(true);
    }
};

}  // namespace

namespace {

// The Shield tab over a loopback upstream: negative answers in the stream (their response
// code in the answer column), then the upstream stopped, the hero's warning and the
// failed Live Test.
bool saveUpstreamShots(ZembLanguage language, const QDir& out, const QString& suffix) {
    LoopbackUpstream upstream;
    Studio studio(0, upstream.overrides());
    studio.viewModel->setLanguage(language);
    studio.fill();
    auto* server = VEZIzarevViewModelProbe::proxyServer(*studio.viewModel).get();
    // MX, a type the name does not have: NODATA.
    const std::vector<std::uint8_t> nodata = DNSWireCodec::buildQuery(0x4d58, "a.zemb.test", DNSRecordType::mx, 1, true, false);
    server->processQueryPacketSync(queryFor("nx.zemb.test"), "snapshot");
    server->processQueryPacketSync(nodata, "snapshot");
    server->processQueryPacketSync(queryFor("a.zemb.test"), "snapshot");
    runEventsUntil([&] { return studio.viewModel->queryLogs().size() >= 3 &&
                                studio.viewModel->queryLogs().front().domain == "a.zemb.test"; });
    bool ok = save(*studio.view, out.filePath("studio-shield-negative-" + suffix + ".png"));

    upstream.stop();
    for (const char* name : {"one.wild.zemb.test", "two.wild.zemb.test", "three.wild.zemb.test"})
        server->processQueryPacketSync(queryFor(name), "snapshot");
    runEventsUntil([&] { return studio.viewModel->queryLog().upstreamHealth().isFailing(); });
    studio.viewModel->runLiveShieldSelfTest();
    runEventsUntil([&] { return studio.view->toast() != nullptr; });
    ok &= save(*studio.view, out.filePath("studio-upstream-failing-" + suffix + ".png"));
    return ok;
}

// The stream with the pointer over its rows and the keyboard in
// the list: new queries wait behind the "N new" button, the current row has the focus
// ring, and a name blocked after its row came offers Allow.
bool saveHeldStreamShot(ZembLanguage language, const QDir& out, const QString& suffix) {
    LoopbackUpstream upstream;
    Studio studio(0, upstream.overrides());
    studio.viewModel->setLanguage(language);
    studio.fill();
    auto* server = VEZIzarevViewModelProbe::proxyServer(*studio.viewModel).get();
    for (const char* name : {"cdn.wild.zemb.test", "a.zemb.test", "img.wild.zemb.test"})
        server->processQueryPacketSync(queryFor(name), "snapshot");
    runEventsUntil([&] { return studio.viewModel->queryLogs().front().domain == "img.wild.zemb.test"; });
    save(*studio.view, out.filePath(".held-" + suffix + ".png"));  // shown and laid out
    auto* tab = qobject_cast<ZembDNSShieldTab*>(studio.view->tabContent());
    if (!tab)
        return false;
    ZembDNSLiveQueryStreamCard* stream = tab->stream();
    // Blocked after its row came; the toast goes before the shot.
    studio.viewModel->quickBlockDomain("a.zemb.test");
    runEventsUntil([&] { return !studio.viewModel->notices().toastMessage(); });
    // The page scrolled to the stream's header.
    tab->verticalScrollBar()->setValue(stream->mapTo(tab->widget(), QPoint(0, 0)).y() - 16);
    studio.view->activateWindow();
    QApplication::setActiveWindow(studio.view.get());
    stream->list()->setFocus(Qt::TabFocusReason);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(stream->list(), &down);
    const QPoint over = stream->list()->visualRect(stream->model()->index(2)).center();
    QEnterEvent enter(over, stream->list()->viewport()->mapTo(studio.view.get(), over),
                      stream->list()->viewport()->mapToGlobal(over));
    QApplication::sendEvent(stream->list()->viewport(), &enter);
    for (const char* name : {"news.wild.zemb.test", "mail.wild.zemb.test", "doubleclick.net"})
        server->processQueryPacketSync(queryFor(name), "snapshot");
    runEventsUntil([&] { return stream->model()->waitingCount() == 3; });
    const bool ok = save(*studio.view, out.filePath("studio-stream-held-" + suffix + ".png"));
    QFile::remove(out.filePath(".held-" + suffix + ".png"));
    return ok;
}

// The Shield tab at the smallest window with every verdict in the stream (allowed, cached,
// blocked, rewritten, and an error once the loopback upstream stops) and the longest toast
// there is, the unreadable configuration's: the verdict column and the wrapped toast.
bool saveVerdictsAndToast(ZembLanguage language, const QDir& out, const QString& code) {
    LoopbackUpstream upstream;
    Studio studio(0, upstream.overrides());
    studio.viewModel->setLanguage(language);
    studio.view->resize(ZembDNSStudioView::minimumStudioSize);
    studio.fill();
    auto* server = VEZIzarevViewModelProbe::proxyServer(*studio.viewModel).get();
    for (const char* name : {"a.zemb.test", "a.zemb.test"})
        server->processQueryPacketSync(queryFor(name), "snapshot");
    upstream.stop();
    for (const char* name : {"ads.example", "tv.home.lan", "b.zemb.test"})
        server->processQueryPacketSync(queryFor(name), "snapshot");
    runEventsUntil([&] { return studio.viewModel->queryLogs().front().domain == "b.zemb.test"; });
    // The stream in view: the most-blocked list closed, the page scrolled to its end.
    if (auto* tab = qobject_cast<ZembDNSShieldTab*>(studio.view->tabContent())) {
        if (tab->topBlockedToggle())
            tab->topBlockedToggle()->setChecked(false);
        QApplication::processEvents();
        tab->verticalScrollBar()->setValue(tab->verticalScrollBar()->maximum());
    }
    studio.viewModel->showToast(
        zembText(zembTemplate("config.json could not be read and was kept as {0}; rules, rewrites and "
                              "WireGuard profiles are back to their defaults",
                              {"config.json.unreadable-20261216-221500"}),
                 "", std::nullopt, language),
        true);
    return save(*studio.view, out.filePath("studio-shield-verdicts-" + code + "-1100.png"));
}

}  // namespace

int snapStudio(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zembdns-snap studio <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (ZembLanguage language : {ZembLanguage(ZembLanguage::en), ZembLanguage(ZembLanguage::tr)}) {
        const QString suffix = language == ZembLanguage::en ? "en" : "tr";
        {
            Studio studio;
            studio.viewModel->setLanguage(language);
            studio.fill();
            ok &= save(*studio.view, out.filePath("studio-shield-" + suffix + ".png"));
            // At the smallest window the tab strip must still hold every title and badge.
            studio.view->resize(ZembDNSStudioView::minimumStudioSize);
            ok &= save(*studio.view, out.filePath("studio-shield-" + suffix + "-1100.png"));
        }
        {
            Studio studio;
            studio.viewModel->setLanguage(language);
            ok &= save(*studio.view, out.filePath("studio-empty-" + suffix + ".png"));
            ok &= saveLanguageMenu(*studio.view, out.filePath("studio-language-menu-" + suffix + ".png"));
        }
        {
            // Sockets of ours hold the port, so the listener reports its bind errors.
            const std::uint16_t port = freeLoopbackPort();
            const HeldPort holder(port);
            Studio studio(port);
            studio.viewModel->setLanguage(language);
            runEventsUntil([&] { return studio.viewModel->proxyStatus().lastError && !studio.viewModel->proxyStatus().isRunning; });
            ok &= save(*studio.view, out.filePath("studio-listener-banner-" + suffix + ".png"));
            studio.view->resize(ZembDNSStudioView::minimumStudioSize);
            ok &= save(*studio.view, out.filePath("studio-listener-banner-" + suffix + "-1100.png"));
        }
        ok &= saveUpstreamShots(language, out, suffix);
        ok &= saveHeldStreamShot(language, out, suffix);
    }
    return ok ? 0 : 1;
}

namespace {

// The language of a `<view> <code> <output folder>` call, or nothing after the usage line.
std::optional<ZembLanguage> languageAndFolder(int argc, char** argv, const char* usage) {
    const std::optional<ZembLanguage> language = argc == 3 ? ZembLanguage::fromRaw(argv[1]) : std::nullopt;
    if (!language)
        std::fprintf(stderr, "usage: zembdns-snap %s <output folder>\n", usage);
    return language;
}

}  // namespace

int snapLanguage(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageAndFolder(argc, argv, "language <de|ja|ar|…>");
    if (!language)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString code = QString::fromUtf8(language->rawValue());
    bool ok = true;
    {
        Studio studio;
        studio.viewModel->setLanguage(*language);
        studio.fill();
        ok &= save(*studio.view, out.filePath("studio-shield-" + code + ".png"));
    }
    {
        Studio studio;
        studio.viewModel->setLanguage(*language);
        ok &= saveLanguageMenu(*studio.view, out.filePath("studio-language-menu-" + code + ".png"));
    }
    {
        // The port held by a socket of ours: the banner and the hero's "not listening", also
        // at the smallest window.
        const std::uint16_t port = freeLoopbackPort();
        const HeldPort holder(port);
        Studio studio(port);
        studio.viewModel->setLanguage(*language);
        runEventsUntil([&] { return studio.viewModel->proxyStatus().lastError && !studio.viewModel->proxyStatus().isRunning; });
        ok &= save(*studio.view, out.filePath("studio-listener-banner-" + code + ".png"));
        studio.view->resize(ZembDNSStudioView::minimumStudioSize);
        ok &= save(*studio.view, out.filePath("studio-listener-banner-" + code + "-1100.png"));
    }
    ok &= saveVerdictsAndToast(*language, out, code);
    ok &= saveHeldStreamShot(*language, out, code);
    return ok ? 0 : 1;
}

// Live Test with the shield paused, in one language: the warning that says why, and the
// figures and the most-blocked list as the user's own queries left them.
int snapLiveTest(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageAndFolder(argc, argv, "live-test <en|tr|ar|…>");
    if (!language)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[2]));
    LoopbackUpstream upstream;
    Studio studio(0, upstream.overrides());
    studio.viewModel->setLanguage(*language);
    studio.fill();
    studio.viewModel->setShield(false);
    studio.viewModel->runLiveShieldSelfTest();
    runEventsUntil([&] { return studio.viewModel->notices().toastIsError(); });  // the shield's own toast is none
    return save(*studio.view, out.filePath("studio-live-test-paused-" + QString::fromUtf8(language->rawValue()) + ".png"))
               ? 0
               : 1;
}

// Switches the studio's language as the user does: the header's language menu opened by its
// button, the language's entry chosen.
bool switchLanguageInTheHeader(ZembDNSStudioView& view, ZembLanguage language) {
    auto* button = view.findChild<ZembLanguageMenuButton*>();
    if (!button)
        return false;
    button->click();
    QMenu* menu = button->menu();
    runEventsUntil([menu] { return menu->isVisible(); });
    QAction* entry = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().replace("&&", "&") == QString::fromStdString(language.displayName()))
            entry = action;
    // As a click on the entry: the menu closes, then the entry's action runs.
    menu->hide();
    if (!entry)
        return false;
    entry->trigger();
    return runEventsUntil([&] { return QApplication::layoutDirection() == ZembQtLayoutDirection::of(language); });
}

// The question a zembdns: link asks when it switches the profile and with it the upstream,
// in one language, asked after the language was switched in the running studio's header:
// the old upstream before the new in the language's reading order, and the buttons as wide
// as their texts.
int snapLink(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageAndFolder(argc, argv, "link <en|de|ar|…>");
    if (!language)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[2]));
    Studio studio;
    studio.viewModel->updateConfig(
        [](ZembDNSConfig& config) { config.applyProfile(NetworkProfileKind::office); });
    studio.view->show();
    QApplication::processEvents();
    if (!switchLanguageInTheHeader(*studio.view, *language)) {
        std::fprintf(stderr, "the header's language menu did not switch to %s\n", language->rawValue().data());
        return 1;
    }
    const std::unique_ptr<QMessageBox> box(zembDNSURLCommandConfirmation(QString::fromStdString(
        studio.viewModel->urlCommandConfirmationText(DNSURLCommand::switchProfile(NetworkProfileKind::home))),
        *language));
    const bool ok = save(
        *box, out.filePath("studio-link-confirmation-" + QString::fromUtf8(language->rawValue()) + ".png"));
    return ok ? 0 : 1;
}

// The Version & Logs sheet at its smallest size, opened by a click on the studio header's
// version badge, in one language.
int snapSheet(int argc, char** argv) {
    const std::optional<ZembLanguage> language = languageAndFolder(argc, argv, "sheet <en|ar|he|fa|…>");
    if (!language)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[2]));
    Studio studio;
    studio.viewModel->setLanguage(*language);
    studio.view->show();
    QApplication::processEvents();
    ZembVersionBadgeButton* badge = studio.view->versionBadge();
    if (!badge)
        return 1;
    badge->badgeButton()->click();
    if (!runEventsUntil([badge] { return badge->sheet() && badge->sheet()->isVisible(); }))
        return 1;
    QDialog* sheet = badge->sheet();
    sheet->resize(sheet->minimumSize());
    const bool ok =
        save(*sheet, out.filePath("version-logs-sheet-" + QString::fromUtf8(language->rawValue()) + ".png"));
    badge->sheetState().setPresented(false);
    return ok ? 0 : 1;
}
