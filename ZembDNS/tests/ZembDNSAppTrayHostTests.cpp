// The program on a real tray host: a private Xvfb with trayer (an XEmbed tray), the
// delegate launched as main() does, forwarding to a loopback unbound. A stopped upstream
// shows in the hero, the popover, the tray tooltip, Live Test and the log, and all of it
// goes back by itself once the upstream answers, with no query to tell it; a port another
// program holds shows as not listening in the hero and in zembdns-cli status, and is taken
// by itself once freed; Ctrl+H hides the windows but never the tray icon, and "Show All"
// from the tray's menu brings the studio back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <nlohmann/json.hpp>

#include "ZembDNS/App/MenuBarDNSController.hpp"
#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/App/VEZIzarevWindowController.hpp"
#include "ZembDNS/App/ZembDNSAppDelegate.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/LaunchedAsMain.hpp"
#include "ZembDNS/tests/support/LoopbackUpstream.hpp"
#include "ZembDNS/tests/support/OwnXServer.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

namespace {

// The tray icon's own window, which the tray host embeds.
QWidget* trayIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys"))
            return widget;
    return nullptr;
}

// Whether the X server shows the window: mapped, and its parents too.
bool viewable(const QWidget* window) {
    const ZembTestRunResult info = zembTestRun({"xwininfo", "-id", std::to_string(window->winId())});
    return info.exitCode == 0 && info.output.find("Map State: IsViewable") != std::string::npos;
}

QString colourOf(QWidget* widget) {
    return widget->property("colour").value<QColor>().name(QColor::HexArgb);
}

class ZembDNSAppTrayHost : public testing::Test {
protected:
    static void SetUpTestSuite() {
        useOwnXServer();
        studioApplication();
        trayer_ = std::make_unique<ZembTestDaemon>(std::vector<std::string>{
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "22",
            "--SetDockType", "true"});
        ASSERT_TRUE(runEventsUntil([] { return zembTestRun({"xdotool", "search", "--class", "trayer"}).exitCode == 0; }))
            << "trayer did not start";
        upstream_ = std::make_unique<LoopbackUpstream>();
    }
    static void TearDownTestSuite() {
        upstream_.reset();
        trayer_.reset();
    }

    void SetUp() override {
        ZembLanguage::setCurrent(ZembLanguage::en);
        ZembDNSConfig config = harness.configOnFreePort();
        config.startInMenuBarOnly = false;
        config.autoSwitchWiFiProfiles = false;
        harness.writeConfig(config);
        port = config.proxyPort;
        VEZIzarevViewModel::Environment environment = harness.environment();
        environment.addressOverrides = upstream_->overrides();
        environment.systemSources.resolvectl = "/nonexistent/resolvectl";
        // A failing upstream is checked again soon, so a test need not wait half a minute.
        environment.upstreamRecheckInterval = std::chrono::milliseconds(500);
        delegate = launchZembDNSAsMain(std::move(environment));
        ASSERT_TRUE(runEventsUntil([&] { return window() && window()->isVisible(); })) << "the studio opens";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        window()->activateWindow();
        if (!QTest::qWaitForWindowActive(window(), 1000))
            QApplication::setActiveWindow(window());
        ASSERT_TRUE(runEventsUntil([] { return trayIconWindow() && viewable(trayIconWindow()); }))
            << "the tray host embeds the icon";
    }

    void TearDown() override {
        if (delegate)
            delegate->applicationWillTerminate();
        ZembAppKitLauncher::strongMenuController().reset();
        ZembAppKitLauncher::strongDelegate().reset();
    }

    QWidget* window() const {
        return delegate->studioWindowController() ? delegate->studioWindowController()->window() : nullptr;
    }
    ZembDNSStudioView* studio() const { return window()->findChild<ZembDNSStudioView*>(); }
    ZembDNSShieldTab* shieldTab() const { return window()->findChild<ZembDNSShieldTab*>(); }
    VEZIzarevViewModel& viewModel() const { return delegate->viewModel(); }
    MenuBarDNSController& tray() const { return *delegate->menuBarController(); }
    QString trayTooltip() const { return tray().statusItem()->toolTip(); }

    // dig's answer lines; empty for SERVFAIL.
    std::string dig(const std::string& name) const {
        QProcess process;
        zembTestEndWithTest(process);
        process.start("dig", {"@127.0.0.1", "-p", QString::number(port), QString::fromStdString(name), "+short",
                              "+time=10", "+tries=1"});
        process.waitForFinished(30000);
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    // A click on the tray icon opens the popover; its state pill's text.
    MenuBarDNSPopoverView* openPopover() {
        QTest::mouseClick(trayIconWindow(), Qt::LeftButton);
        EXPECT_TRUE(runEventsUntil([&] { return tray().popover() && tray().popover()->isVisible(); }));
        return tray().popover();
    }
    static QLabel* pillText(MenuBarDNSPopoverView* popover) { return popover->findChild<QLabel*>("statusText"); }

    // The real zembdns-cli's output, run beside the program's event loop (the program must
    // answer its probe meanwhile).
    std::string cli(const QStringList& arguments) {
        QProcess process;
        zembTestEndWithTest(process);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromUtf8(ZEMB_CLI_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(30000));
        EXPECT_TRUE(runEventsUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        return process.readAll().toStdString();
    }

    bool loggedOnce(const std::string& category, const std::string& start) const {
        int count = 0;
        for (const auto& entry : harness.logEntries())
            count += entry.category == category && entry.message.starts_with(start);
        return count == 1;
    }

    static inline std::unique_ptr<ZembTestDaemon> trayer_;
    static inline std::unique_ptr<LoopbackUpstream> upstream_;
    ViewModelTestHarness harness;
    ZembDNSAppDelegate* delegate = nullptr;
    std::uint16_t port = 0;
};

TEST_F(ZembDNSAppTrayHost, AStoppedUpstreamShowsEverywhereAndGoesBackByItself) {
    ASSERT_NE(shieldTab(), nullptr);
    EXPECT_EQ(dig("a.zemb.test"), "192.0.2.1");
    EXPECT_EQ(shieldTab()->heroTitle()->text(), "ZembDNS Shield Active");
    struct Restart {
        ~Restart() { upstream_->restart(); }  // whatever the test's end, for the next test
    } restartAtEnd;

    upstream_->stop();
    for (const char* name : {"one.wild.zemb.test", "two.wild.zemb.test", "three.wild.zemb.test"})
        EXPECT_EQ(dig(name), "") << "SERVFAIL, no answer";
    // Hero, tooltip and popover follow the failing queries.
    ASSERT_TRUE(runEventsUntil([&] { return shieldTab()->heroTitle()->text() == "Upstream DNS Not Answering"; }))
        << shieldTab()->heroTitle()->text().toStdString();
    const QString warning = ZembGlassTokens::warning().name(QColor::HexArgb);
    EXPECT_TRUE(shieldTab()->heroTitle()->styleSheet().contains(warning));
    const std::string reason = viewModel().queryLog().upstreamHealth().lastFailureReason();
    ASSERT_FALSE(reason.empty());
    EXPECT_TRUE(shieldTab()->upstreamLine()->text().startsWith(
        QString::fromStdString("Queries fail upstream: " + reason + "\n")));
    EXPECT_TRUE(runEventsUntil([&] { return trayTooltip().contains(QString::fromStdString("Upstream failing: " + reason)); }))
        << trayTooltip().toStdString();
    MenuBarDNSPopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(pillText(popover)->text(), "Upstream Failing");
    EXPECT_EQ(colourOf(popover->findChild<QWidget*>("statusPill")), warning);
    // The shield tile says so too, in the pill's colour rather than the working accent.
    auto* tile = popover->findChild<QWidget*>("shieldButton");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->property("fill").value<QColor>(), ZembGlassTokens::warning());
    EXPECT_EQ(tile->property("symbol").toString(), "exclamationmark.shield.fill");
    tray().closePopover();

    // Live Test says its probe failed, as an error with the resolver's reason.
    QTest::mouseClick(shieldTab()->liveTestButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] {
        return studio()->toast() && studio()->toast()->message().contains("the upstream probe failed");
    }));
    EXPECT_TRUE(studio()->toast()->isError());
    EXPECT_FALSE(studio()->toast()->message().contains("completed"));

    viewModel().setLanguage(ZembLanguage::tr);
    EXPECT_EQ(shieldTab()->heroTitle()->text(), "Üst DNS Yanıt Vermiyor");
    EXPECT_TRUE(runEventsUntil([&] { return trayTooltip().contains("Üst DNS başarısız: "); }));
    viewModel().setLanguage(ZembLanguage::en);

    // The failure is in the application's log, once.
    const std::string upstreamName = viewModel().config().upstream.displaySummary();
    EXPECT_TRUE(loggedOnce("upstream", "Upstream " + upstreamName + " (DoH (POST)) is not answering: "));

    // The upstream answers again: with no query from anyone, the check of the failing
    // upstream finds it, and everything goes back.
    upstream_->restart();
    const auto answeredBefore = viewModel().stats24h().totalQueries();
    ASSERT_TRUE(runEventsUntil([&] { return shieldTab()->heroTitle()->text() == "ZembDNS Shield Active"; },
                               std::chrono::seconds(60)));
    EXPECT_EQ(viewModel().stats24h().totalQueries(), answeredBefore) << "no query went through the shield";
    EXPECT_TRUE(loggedOnce("upstream", "Upstream " + upstreamName + " (DoH (POST)) answers again"));
    EXPECT_EQ(dig("four.wild.zemb.test"), "192.0.2.9");
    EXPECT_FALSE(shieldTab()->upstreamLine()->text().contains("Queries fail"));
    EXPECT_TRUE(runEventsUntil([&] { return !trayTooltip().contains("Upstream"); })) << trayTooltip().toStdString();
    popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(pillText(popover)->text(), "Active");
    tray().closePopover();
}

// Another program holds the port chosen in Settings: the hero and zembdns-cli status say
// nothing is listening, and once the port is freed the program takes it with no Retry.
TEST_F(ZembDNSAppTrayHost, AHeldPortShowsNotListeningAndIsTakenByItselfOnceFree) {
    ASSERT_NE(shieldTab(), nullptr);
    const std::uint16_t held = freeLoopbackPort();
    auto holder = std::make_unique<ZembTestDaemon>(std::vector<std::string>{
        "python3", "-c",
        "import socket, sys, time\n"
        "port = int(sys.argv[1])\n"
        "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(('127.0.0.1', port))\n"
        "t = socket.socket(socket.AF_INET, socket.SOCK_STREAM); t.bind(('127.0.0.1', port)); t.listen(4)\n"
        "print('held', flush=True)\n"
        "time.sleep(3600)\n",
        std::to_string(held)});
    ASSERT_EQ(holder->readLine(std::chrono::seconds(60)), "held");

    // Chosen in Settings, as its port picker does.
    viewModel().updateConfig([held](ZembDNSConfig& config) { config.proxyPort = held; });
    ASSERT_TRUE(runEventsUntil([&] { return shieldTab()->heroTitle()->text() == "ZembDNS Shield Not Listening"; }))
        << shieldTab()->heroTitle()->text().toStdString();
    EXPECT_TRUE(shieldTab()->heroTitle()->styleSheet().contains(ZembGlassTokens::danger().name(QColor::HexArgb)));
    const QString reason = shieldTab()->upstreamLine()->text();
    EXPECT_TRUE(reason.startsWith(QString("Not listening on 127.0.0.1:%1 (").arg(held))) << reason.toStdString();
    EXPECT_TRUE(reason.contains("Address already in use")) << reason.toStdString();
    // Retry stays.
    ASSERT_TRUE(studio()->banner()->isVisible());
    bool retryShown = false;
    for (QAbstractButton* button : studio()->banner()->findChildren<QAbstractButton*>())
        retryShown |= button->isVisible() && button->text() == "Retry";
    EXPECT_TRUE(retryShown);

    const std::string portText = "Port :" + std::to_string(held);
    const std::string text = cli({"status"});
    EXPECT_NE(text.find(portText + " NOT ANSWERING (no reply within 2 s)"), std::string::npos) << text;
    const auto record = nlohmann::json::parse(cli({"status", "--json"}), nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record.value("listenerAnswering", true), false);

    // Freed: taken by itself, no Retry pressed.
    holder.reset();
    ASSERT_TRUE(runEventsUntil([&] { return shieldTab()->heroTitle()->text() == "ZembDNS Shield Active"; },
                               std::chrono::seconds(60)))
        << shieldTab()->heroTitle()->text().toStdString();
    EXPECT_TRUE(viewModel().proxyStatus().udpActive && viewModel().proxyStatus().tcpActive);
    EXPECT_EQ(viewModel().proxyStatus().listeningPort, held);
    EXPECT_FALSE(studio()->banner()->isVisible());
    port = held;
    EXPECT_EQ(dig("a.zemb.test"), "192.0.2.1");
    const std::string after = cli({"status"});
    EXPECT_NE(after.find(portText + " answering"), std::string::npos) << after;
    EXPECT_EQ(nlohmann::json::parse(cli({"status", "--json"}), nullptr, false).value("listenerAnswering", false), true);
    EXPECT_TRUE(loggedOnce("proxy", "127.0.0.1:" + std::to_string(held) + " is free again"));
}

TEST_F(ZembDNSAppTrayHost, CtrlHHidesTheStudioButNotTheTrayIconAndShowAllBringsItBack) {
    QWidget* icon = trayIconWindow();
    const QSize size = icon->size();
    QTest::keyClick(window()->windowHandle(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(runEventsUntil([&] { return !window()->isVisible(); })) << "Ctrl+H hides the studio";
    ASSERT_EQ(trayIconWindow(), icon);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_TRUE(viewable(icon)) << "the tray item stays mapped";
    // The tray host may trim a pixel or two; a hidden icon shrinks to a sliver.
    EXPECT_GE(icon->width(), size.width() - 4);
    EXPECT_GE(icon->height(), size.height() - 4);

    // "Show All" from the application menu the tray's menu holds, chosen with the keys.
    QTest::mouseClick(icon, Qt::MiddleButton);
    ASSERT_TRUE(runEventsUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* trayMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QMenu* applicationMenu = delegate->commands().applicationMenu();
    ASSERT_TRUE(trayMenu->actions().contains(applicationMenu->menuAction()));
    trayMenu->setActiveAction(applicationMenu->menuAction());
    QTest::keyClick(trayMenu, Qt::Key_Right);
    ASSERT_TRUE(runEventsUntil([&] { return applicationMenu->isVisible(); }));
    QAction* showAll = nullptr;
    for (QAction* action : applicationMenu->actions())
        if (action->text() == "Show All")
            showAll = action;
    ASSERT_NE(showAll, nullptr);
    applicationMenu->setActiveAction(showAll);
    QTest::keyClick(applicationMenu, Qt::Key_Return);
    ASSERT_TRUE(runEventsUntil([&] { return window()->isVisible(); })) << "Show All shows the studio again";
    EXPECT_TRUE(viewable(icon));
}

}  // namespace
