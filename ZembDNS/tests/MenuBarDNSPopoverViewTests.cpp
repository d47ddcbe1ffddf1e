// The tray popover offscreen, over a real view model with its forwarder on loopback:
// structure, texts, active marks and colours, and what its buttons do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "ZembDNS/App/MenuBarDNSController.hpp"
#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ActionsTestFixture.hpp"
#include "ZembDNS/tests/support/LayoutFaults.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

// Widgets need a QApplication, made before the harness's QCoreApplication would be.
QApplication& widgetApplication() {
    // QApplication takes argc by reference and needs argv for as long as it lives, so both are
    // static. The application is made on the first call and not deleted, so it outlives every
    // fixture that uses it.
    static int argc = 1;
    static char name[] = "MenuBarDNSPopoverViewTests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Holds a loopback port of one transport so the forwarder cannot bind it.
class PortSquatter {
public:
    // The port has to be free at this moment: a failing bind(), or for TCP a failing listen(),
    // throws, since a test that went on would check the wrong case. A bound datagram socket is
    // enough to hold a UDP port; a stream socket also listens here.
    PortSquatter(int type, std::uint16_t port) : socket_(::socket(AF_INET, type, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && ::listen(socket_, 1) != 0))
            throw std::runtime_error("cannot hold the test port");
    }
    ~PortSquatter() { ::close(socket_); }

private:
    int socket_;
};

// Runs one view model on the harness's folder and environment. A test calls writeStats() first if
// it needs figures, then start(), which writes the configuration before it builds the view model;
// controllers and popovers come last, as locals of the test, and so are gone before TearDown().
// The harness is declared first and therefore destroyed last, after the view model that works on
// its files.
class MenuBarDNSPopover : public testing::Test {
protected:
    MenuBarDNSPopover() { widgetApplication(); }

    // The statistics file the view model reads at start: `blocked` of `total` this hour.
    void writeStats(std::int64_t total, std::int64_t blocked) {
        // The bucket carries the current hour's number, so it lies inside the 24 hours the popover
        // counts. The allowed queries are what remains, so `blocked` must not exceed `total`: 3
        // and 1 give 2 allowed.
        const auto hour = DNSStats24h::hourNumber(std::chrono::system_clock::now());
        nlohmann::json stats = {{"buckets", nlohmann::json::array({{{"hourEpoch", hour},
                                                                     {"totalQueries", total},
                                                                     {"blockedQueries", blocked},
                                                                     {"cachedQueries", 0},
                                                                     {"allowedQueries", total - blocked}}})},
                                {"topBlockedCounts", nlohmann::json::object()}};
        std::filesystem::create_directories(harness.dataFolder());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before start() builds the view model.
        std::ofstream(harness.statsFile()) << stats.dump();
    }

    // The reference points into the fixture's own pointer and stays good until the fixture is
    // destroyed. Statistics must be on disk before this call, as the view model reads them when it
    // starts.
    VEZIzarevViewModel& start(const ZembDNSConfig& config) {
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
        // The language is a process-wide preference; every test starts in English.
        viewModel->setLanguage(ZembLanguage::en);
        // The callback looks at onOpenStudio each time it runs, not now, so a test may set it
        // before or after start(). Left empty, opening the studio does nothing.
        commands = std::make_unique<ZembDNSCommands>(*viewModel, [this] {
            if (onOpenStudio)
                onOpenStudio();
        });
        return *viewModel;
    }

    // The commands were built on the view model, so they go before it is wound down. The view
    // model is null in a test that never called start() and makes its own instead, hence the
    // check.
    void TearDown() override {
        commands.reset();
        if (viewModel)
            viewModel->prepareForTermination();
    }

    template <class T = QLabel>
    static T* child(QWidget& view, const char* name) {
        // A missing widget is recorded as a failure under its name, but EXPECT does not end the
        // test and the caller gets null. text() turns that into an empty string; a test that goes
        // on to use the pointer itself needs the widget to be there.
        T* found = view.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static std::string text(QWidget& view, const char* name) {
        QLabel* label = child(view, name);
        return label ? label->text().toStdString() : std::string();
    }

    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    std::unique_ptr<ZembDNSCommands> commands;
    std::function<void()> onOpenStudio;
};

TEST_F(MenuBarDNSPopover, ShowsCountShareListenerAndUpstreamInBothLanguages) {
    writeStats(3, 1);
    ZembDNSConfig config = harness.configOnFreePort();
    VEZIzarevViewModel& model = start(config);
    // The listeners come up on the forwarder's threads. Without this wait the popover could be
    // built while a transport is still down, and its listener line would not yet read "(UDP+TCP)".
    ASSERT_TRUE(runEventsUntil([&] { return model.proxyStatus().udpActive && model.proxyStatus().tcpActive; }));

    MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
    EXPECT_EQ(view.width(), 342);
    EXPECT_EQ(view.height(), 420);
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(text(view, "title"), "ZembDNS");
    EXPECT_EQ(text(view, "blockedCount"), "1");
    // One blocked of three is 33.3 percent, shown as a whole number.
    EXPECT_EQ(text(view, "blockedShare"), "Blocked in 24h (33%)");
    EXPECT_EQ(text(view, "listenerLine"), "127.0.0.1:" + std::to_string(config.proxyPort) + " (UDP+TCP)");
    EXPECT_EQ(text(view, "upstreamLine"), "DoH (POST) · " + config.upstream.displaySummary());
    EXPECT_EQ(text(view, "statusText"), "Active");
    EXPECT_EQ(text(view, "hint"), "Right-click icon: Shield On/Off · Middle-click: Menu");
    EXPECT_EQ(child<QAbstractButton>(view, "openStudio")->text(), "Open Studio");

    model.setLanguage(ZembLanguage::tr);
    // Waits until one text has turned Turkish before the others are read, so the checks hold
    // whether the view redraws at once or through the event loop.
    ASSERT_TRUE(runEventsUntil([&] { return text(view, "statusText") == "Aktif"; }));
    EXPECT_EQ(text(view, "blockedShare"), "24s engellenen (%33)");
    EXPECT_EQ(text(view, "profileHeading"), "Ağ Profili");
    EXPECT_EQ(text(view, "upstreamHeading"), "Hızlı Üst DNS");
    EXPECT_EQ(child<QAbstractButton>(view, "quit")->text(), "Çıkış");
    EXPECT_EQ(text(view, "hint"), "Sağ tık: Kalkan Aç/Kapat · Orta tık: Menü");
    // Technical labels read the same in every language.
    EXPECT_EQ(text(view, "listenerLine"), "127.0.0.1:" + std::to_string(config.proxyPort) + " (UDP+TCP)");
    EXPECT_EQ(child<QAbstractButton>(view, "upstream.cloudflare")->text(), "1.1.1.1");
}

TEST_F(MenuBarDNSPopover, AnUpstreamTooLongForTheCardEndsInAnEllipsisAndIsWholeInTheTooltip) {
    ZembDNSConfig config = harness.configOnFreePort();
    VEZIzarevViewModel& model = start(config);
    ASSERT_TRUE(runEventsUntil([&] { return model.proxyStatus().udpActive && model.proxyStatus().tcpActive; }));
    MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
    view.show();
    const std::string longHost = "resolver-for-the-corporate-headquarters-engineering-segment.example.net";
    struct Case {
        DNSUpstreamConfiguration upstream;
        std::string line;
    };
    // The first two rows differ in their port: 25853 is given and appears in both halves of the
    // line, while Quad9 without a given port reads TLS:853. The last row shows a whole DoH address
    // cut down to its host, which is long enough to press against the listener's text.
    const Case cases[] = {
        // The DoT label names the port really used.
        {DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "", "127.0.0.1", 25853),
         "DoT (TLS:25853) · DoT 127.0.0.1:25853"},
        {DNSUpstreamConfiguration::make(DNSUpstreamPreset::quad9, DNSProtocolMode::dotTLS, "", ""),
         "DoT (TLS:853) · Quad9 9.9.9.9"},
        {DNSUpstreamConfiguration::make(DNSUpstreamPreset::quad9, DNSProtocolMode::dohPOST, "", ""),
         "DoH (POST) · " + DNSUpstreamConfiguration::make(DNSUpstreamPreset::quad9, DNSProtocolMode::dohPOST, "", "")
                               .displaySummary()},
        {DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                        "https://" + longHost + "/dns-query"),
         "DoH (POST) · " + longHost},
    };
    for (const ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        model.setLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language.shortCode()) + " " + c.line);
            model.updateConfig([&](ZembDNSConfig& changed) { changed.upstream = c.upstream; });
            // Lets redraws and layout requests posted by the change run before any geometry is
            // read.
            QCoreApplication::processEvents();
            for (const std::string& fault : layoutFaults(&view))
                ADD_FAILURE() << fault;
            auto* line = child(view, "upstreamLine");
            auto* listener = child(view, "listenerLine");
            ASSERT_TRUE(line && listener);
            EXPECT_EQ(listener->text().toStdString(), "127.0.0.1:" + std::to_string(config.proxyPort) + " (UDP+TCP)")
                << "the listener stays whole";
            EXPECT_FALSE(line->geometry().intersects(listener->geometry()));
            const QString whole = QString::fromStdString(c.line);
            // Whether a line fits depends on the font in use, so two outcomes pass: the whole text
            // with no tooltip, or a cut one that the checks below hold to an ellipsis at its end
            // and the whole text in its tooltip.
            if (line->text() == whole) {
                EXPECT_TRUE(line->toolTip().isEmpty());
                continue;
            }
            EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
            // chopped(1) takes off the ellipsis, which is one UTF-16 unit. What is left must be
            // the beginning of the whole line, so nothing was cut from its start or middle.
            EXPECT_TRUE(whole.startsWith(line->text().chopped(1))) << line->text().toStdString();
            EXPECT_TRUE(line->toolTip().contains(whole.toHtmlEscaped())) << line->toolTip().toStdString();
        }
    }
}

TEST_F(MenuBarDNSPopover, WithoutQueriesTheShareIsZeroInTurkishWithThePercentSignFirst) {
    // This test writes no statistics, so the total is zero: the share has to come out as 0 where a
    // plain division of blocked by total would have no result.
    VEZIzarevViewModel& model = start(harness.configOnFreePort());
    model.setLanguage(ZembLanguage::tr);
    MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
    EXPECT_EQ(text(view, "blockedCount"), "0");
    EXPECT_EQ(text(view, "blockedShare"), "24s engellenen (%0)");
}

TEST_F(MenuBarDNSPopover, ListenerLineNamesTheTransportsThatAreUp) {
    struct Case {
        const char* name;
        bool holdUDP, holdTCP;
        std::string transport, status;
        QColor colour;
    };
    // The four rows are all the combinations of a held and a free port. The transport in brackets
    // tells which listeners are up, but the status is "Active" only with both: one listener down
    // already counts as off.
    const Case cases[] = {
        // One transport down is a shield that does not answer the clients asking over it.
        {"TCP port taken", false, true, "(UDP)", "Listener Off", ZembGlassTokens::danger()},
        {"UDP port taken", true, false, "(TCP)", "Listener Off", ZembGlassTokens::danger()},
        {"both free", false, false, "(UDP+TCP)", "Active", ZembGlassTokens::success()},
        {"both taken", true, true, "(OFF)", "Listener Off", ZembGlassTokens::danger()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own harness and view model instead of the fixture's, because the ports
        // must be taken after the configuration has chosen one and before the view model tries to
        // bind it.
        ViewModelTestHarness local;
        ZembDNSConfig config = local.configOnFreePort();
        // Declared ahead of the view model, so they are destroyed after it and keep the ports
        // taken for its whole life. An empty optional holds nothing, which leaves that transport
        // free for the forwarder.
        std::optional<PortSquatter> udp, tcp;
        if (c.holdUDP)
            udp.emplace(SOCK_DGRAM, config.proxyPort);
        if (c.holdTCP)
            tcp.emplace(SOCK_STREAM, config.proxyPort);
        local.writeConfig(config);
        VEZIzarevViewModel model(local.environment());
        model.setLanguage(ZembLanguage::en);
        ZembDNSCommands modelCommands(model, [] {});
        MenuBarDNSPopoverView view(model, modelCommands, Qt::cyan);
        // The listeners settle (ready or failed) on the forwarder's threads.
        ASSERT_TRUE(runEventsUntil([&] {
            return text(view, "listenerLine").ends_with(c.transport) && text(view, "statusText") == c.status;
        })) << text(view, "listenerLine") << " / " << text(view, "statusText");
        auto* pill = child<QWidget>(view, "statusPill");
        // The pill and the shield tile expose what they paint as Qt properties, so colours and
        // symbols are compared exactly, with no need to render and probe pixels.
        EXPECT_EQ(pill->property("colour").value<QColor>(), c.colour);
        // The shield tile is the state at a glance: the accent only while it works, the
        // pill's colour when the listener is off.
        const bool works = std::string_view(c.status) == "Active";
        auto* shield = child<QWidget>(view, "shieldButton");
        EXPECT_EQ(shield->property("symbol").toString(), works ? "lock.shield.fill" : "exclamationmark.shield.fill");
        EXPECT_EQ(shield->property("fill").value<QColor>(), works ? QColor(Qt::cyan) : c.colour);
        // The fixture's TearDown() knows only its own view model, so this one is wound down here
        // at the end of its row.
        model.prepareForTermination();
    }
}

TEST_F(MenuBarDNSPopover, QuickUpstreamAndProfileMarksFollowTheConfiguration) {
    struct Case {
        DNSUpstreamPreset preset;
        const char* active;  // nullptr: none of the four
    };
    // The order matters: NextDNS follows AdGuard, so its row fails if the mark of the row before
    // stays lit. Neither of the last two presets has a button among the four; the family variant
    // must not light the plain Cloudflare one.
    const Case cases[] = {
        {DNSUpstreamPreset::quad9, "upstream.quad9"},
        {DNSUpstreamPreset::adGuard, "upstream.adGuard"},
        {DNSUpstreamPreset::nextDNS, nullptr},
        {DNSUpstreamPreset::cloudflareFamily, nullptr},
    };
    ZembDNSConfig config = harness.configOnFreePort();
    config.activeProfileKind = NetworkProfileKind::office;
    VEZIzarevViewModel& model = start(config);
    MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DNSUpstreamPreset(c.preset).rawValue()));
        model.updateConfig([&](ZembDNSConfig& changed) { changed.upstream.preset = c.preset; });
        // All four buttons are checked for each preset, so a second mark fails as well as a
        // missing one. The null test comes first in the condition because a std::string may not be
        // compared with a null pointer.
        for (const char* name : {"upstream.cloudflare", "upstream.quad9", "upstream.mullvadAdBlock", "upstream.adGuard"})
            EXPECT_EQ(child<ZembGlassButton>(view, name)->isActive(), c.active && std::string(name) == c.active) << name;
    }

    // Reads the marks in the order of allCases, finding each button by the profile's raw value.
    // Comparing the whole list shows in one step that the right one is lit and that it is the only
    // one.
    auto profileMarks = [&] {
        std::vector<bool> marks;
        for (NetworkProfileKind kind : NetworkProfileKind::allCases)
            marks.push_back(
                child<ZembGlassButton>(view, ("profile." + std::string(kind.rawValue())).c_str())->isActive());
        return marks;
    };
    // Office is second in allCases and maxPrivacy fourth, so the click below must move the mark
    // from the second place to the last.
    EXPECT_EQ(profileMarks(), (std::vector<bool>{false, true, false, false}));
    child<QAbstractButton>(view, "profile.maxPrivacy")->click();
    EXPECT_EQ(model.config().activeProfileKind, NetworkProfileKind::maxPrivacy);
    EXPECT_EQ(profileMarks(), (std::vector<bool>{false, false, false, true}));
    // Reads the file back without running the event loop, so the click itself must have saved the
    // new profile, not a later timer.
    EXPECT_EQ(harness.readConfig().activeProfileKind, NetworkProfileKind::maxPrivacy);
}

// Each profile button says what it sets before the click; the click is answered in the
// popover itself with the studio's toast line, which fits the popover in every direction.
TEST_F(MenuBarDNSPopover, AProfileButtonSaysWhatItSetsAndItsClickIsAnsweredInThePopover) {
    VEZIzarevViewModel& model = start(harness.configOnFreePort());
    MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
    view.show();
    const auto button = [&](NetworkProfileKind kind) {
        return child<ZembGlassButton>(view, ("profile." + std::string(kind.rawValue())).c_str());
    };
    struct Tip {
        ZembLanguage language;
        NetworkProfileKind kind;
        std::string tooltip;
    };
    const Tip tips[] = {
        {ZembLanguage::en, NetworkProfileKind::office,
         "Sets upstream Quad9 9.9.9.9 \u00B7 DoH (POST)\nBlocklist categories: Trackers & Analytics, Malware "
         "& "
         "Phishing, Crypto Miners\nSinkhole: 0.0.0.0"},
        {ZembLanguage::en, NetworkProfileKind::home,
         "Sets upstream Cloudflare 1.1.1.1 \u00B7 DoH (POST)\nBlocklist categories: Ads & Ad Networks, "
         "Trackers & "
         "Analytics, Malware & Phishing, Crypto Miners\nSinkhole: 0.0.0.0"},
        {ZembLanguage::tr, NetworkProfileKind::maxPrivacy,
         "\u00DCst DNS'i Mullvad AdBlock yapar \u00B7 DoT (TLS:853)\nEngelleme kategorileri: Reklamlar ve "
         "Reklam "
         "A\u011Flar\u0131, \u0130zleyiciler ve Analitik, \u0130\u015Fletim Sistemi ve Uygulama Telemetrisi, "
         "Sosyal "
         "Medya \u0130zleyicileri, Zararl\u0131 Yaz\u0131l\u0131m ve Oltalama, Kripto Madencileri\nKara "
         "delik: "
         "NXDOMAIN"},
    };
    for (const Tip& tip : tips) {
        SCOPED_TRACE(tip.tooltip);
        // No events run between the language change and the check: the tooltips must be new by the
        // time setLanguage() returns, in the popover that is already open.
        model.setLanguage(tip.language);
        EXPECT_EQ(button(tip.kind)->toolTip().toStdString(), tip.tooltip);
    }
    // Arabic and Persian list the home profile's four categories with their own comma,
    // Japanese and Chinese with their enumeration comma "、".
    const struct {
        ZembLanguage language;
        QString separator;
    } lists[] = {
        {ZembLanguage::ar, QStringLiteral("\u060C ")},     {ZembLanguage::fa, QStringLiteral("\u060C ")},
        {ZembLanguage::ja, QStringLiteral("\u3001")},      {ZembLanguage::zhHans, QStringLiteral("\u3001")},
        {ZembLanguage::zhHant, QStringLiteral("\u3001")},
    };
    for (const auto& list : lists) {
        model.setLanguage(list.language);
        // The tooltip has three lines: upstream, categories, sinkhole. Index 1 is the category
        // list, where four categories need three separators; the check after it makes sure that no
        // Latin comma is left among them.
        const QStringList lines = button(NetworkProfileKind::home)->toolTip().split(u'\n');
        ASSERT_EQ(lines.size(), 3) << list.language.rawValue();
        EXPECT_EQ(lines[1].count(list.separator), 3) << lines[1].toStdString();
        EXPECT_FALSE(lines[1].contains(u',')) << lines[1].toStdString();
    }

    const ZembLanguage languages[] = {ZembLanguage::en, ZembLanguage::tr, ZembLanguage::ar};
    // Paired with the languages by index. No profile stands next to itself in the list, so each
    // click after the first changes the active profile again.
    const NetworkProfileKind choices[] = {NetworkProfileKind::publicCafe, NetworkProfileKind::office,
                                          NetworkProfileKind::home};
    auto* notice = child(view, "notice");
    auto* hint = child(view, "hint");
    ASSERT_TRUE(notice && hint);
    for (std::size_t index = 0; index < std::size(languages); ++index) {
        SCOPED_TRACE(std::string(languages[index].shortCode()));
        model.setLanguage(languages[index]);
        // A toast from the turn before must have run out first, because notice and hint share one
        // place and the hint shows only while there is no toast.
        ASSERT_TRUE(runEventsUntil([&] { return !model.notices().toastMessage(); }));
        EXPECT_FALSE(notice->isVisible());
        EXPECT_TRUE(hint->isVisible());
        QTest::mouseClick(button(choices[index]), Qt::LeftButton);
        ASSERT_EQ(model.config().activeProfileKind, choices[index]);
        ASSERT_TRUE(model.notices().toastMessage().has_value());
        // The studio's toast, word for word, with the change it names (whole in the tooltip
        // when cut to the line's place).
        EXPECT_EQ(notice->textFormat(), Qt::PlainText) << "a toast may carry what the user typed";
        // The expected words come from the view model's current toast, so the comparison works in
        // each language. An empty tooltip means that the line fitted and must hold them all;
        // otherwise the line was cut and the tooltip must hold them.
        const QString expected = QString::fromStdString(toastText(model));
        if (notice->toolTip().isEmpty())
            EXPECT_EQ(notice->text(), expected);
        else
            EXPECT_EQ(notice->toolTip(), zembPlainToolTip(expected)) << "whole, as plain text";
        // The exact wording is pinned in English only, which is the first turn: the click goes to
        // Public Café, and "4 → 6" counts the blocklist categories before and after it.
        if (languages[index] == ZembLanguage::en) {
            EXPECT_EQ(notice->text().toStdString(), "Active profile: Public Caf\u00E9 \u00B7 upstream Cloudflare 1.1.1.1 "
                                                    "\u2192 Mullvad AdBlock \u00B7 categories 4 \u2192 6");
        }
        EXPECT_TRUE(notice->isVisible());
        EXPECT_FALSE(hint->isVisible());
        for (const std::string& fault : layoutFaults(&view))
            ADD_FAILURE() << fault;
        // mapTo() gives the line's place in the popover's own coordinates, however deeply it is
        // nested. QRect::bottom() is the last row inside the rectangle, so the limit is height -
        // 1: 419 in a popover 420 high.
        const QRect line(notice->mapTo(&view, QPoint()), notice->size());
        EXPECT_LE(line.bottom(), view.height() - 1);
        for (const char* below : {"openStudio", "flush", "quit"})
            EXPECT_LT(child<QWidget>(view, below)->geometry().bottom(), line.top()) << below;
    }
    // The line goes when the toast does, and the hint comes back.
    ASSERT_TRUE(runEventsUntil([&] { return !model.notices().toastMessage(); }));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(hint->isVisible());
}

// The change line of a profile click takes the hint's place in the fixed popover: no
// button moves under the pointer and the figure card keeps its room, in English and in
// Arabic with the application laid out right to left, as it runs.
TEST_F(MenuBarDNSPopover, AProfileClickMovesNoButtonAndSqueezesNothing) {
    VEZIzarevViewModel& model = start(harness.configOnFreePort());
    const auto settleLayout = [] {
        // Handling one layout request can post another for a parent or child, so a single round
        // may stop halfway. Three rounds let the nested layouts settle before places are compared.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::ar}) {
        SCOPED_TRACE(std::string(language.shortCode()));
        model.setLanguage(language);
        QApplication::setLayoutDirection(language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight);
        // Back to the home profile in each turn: the first turn ends on maxPrivacy, and clicking
        // that again in the second would be no change to report.
        model.updateConfig([](ZembDNSConfig& config) { config.applyProfile(NetworkProfileKind::home); });
        // The places taken as `before` must show the popover with its hint, so the popover is
        // built only once no toast is left.
        ASSERT_TRUE(runEventsUntil([&] { return !model.notices().toastMessage(); }));
        MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
        view.show();
        settleLayout();
        // Collects rectangles in the popover's coordinates, keyed by object name. The buttons need
        // distinct names for this, as two with the same name would share one entry and only the
        // later would be compared.
        const auto places = [&] {
            std::map<QString, QRect> found;
            for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
                found[button->objectName()] = QRect(button->mapTo(&view, QPoint()), button->size());
            for (const char* name : {"blockedCount", "blockedShare", "statusCard"}) {
                QWidget* widget = child<QWidget>(view, name);
                found[name] = QRect(widget->mapTo(&view, QPoint()), widget->size());
            }
            return found;
        };
        const auto before = places();
        auto* maxPrivacy = child<QAbstractButton>(view, "profile.maxPrivacy");
        QTest::mouseClick(maxPrivacy, Qt::LeftButton, Qt::NoModifier, maxPrivacy->rect().center());
        ASSERT_TRUE(model.notices().toastMessage().has_value());
        settleLayout();
        auto* notice = child(view, "notice");
        ASSERT_TRUE(notice->isVisible());
        EXPECT_EQ(view.size(),
                  QSize(MenuBarDNSPopoverView::popoverWidth, MenuBarDNSPopoverView::popoverHeight));
        const auto after = places();
        // Position and size must both be equal to the pixel. at() throws if a widget found before
        // the click is missing after it, so a vanished button cannot go unnoticed.
        for (const auto& [name, place] : before)
            EXPECT_EQ(after.at(name), place) << name.toStdString();
        auto* count = child(view, "blockedCount");
        EXPECT_GE(count->height(), count->sizeHint().height()) << "the big number keeps its height";
        EXPECT_FALSE(after.at("blockedCount").intersects(after.at("blockedShare")));
        // The line keeps inside its place; cut short, it is whole in its tooltip.
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
        // The mapped point lies just below the line's last row, so it may equal the popover's
        // height, 420, but not exceed it.
        EXPECT_LE(notice->mapTo(&view, QPoint(0, notice->height())).y(), view.height());
        const QString whole = QString::fromStdString(*model.notices().toastMessage());
        EXPECT_TRUE(notice->text() == whole || notice->toolTip() == zembPlainToolTip(whole))
            << notice->text().toStdString();
        for (const std::string& fault : layoutFaults(&view))
            ADD_FAILURE() << fault;
    }
    // The layout direction belongs to the whole application and would carry over into later tests;
    // start() sets only the language again.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    model.setLanguage(ZembLanguage::en);
}

TEST_F(MenuBarDNSPopover, ShieldButtonTogglesAndTakesThePausedLook) {
    VEZIzarevViewModel& model = start(harness.configOnFreePort());
    MenuBarDNSPopoverView view(model, *commands, Qt::cyan);
    // The checks follow without running events, so the configuration, the tile and the pill must
    // all have changed by the time click() returns.
    child<QAbstractButton>(view, "shieldButton")->click();
    EXPECT_FALSE(model.config().shieldEnabled);
    auto* shield = child<QWidget>(view, "shieldButton");
    EXPECT_EQ(shield->property("symbol").toString(), "shield.slash.fill");
    EXPECT_EQ(shield->property("symbolColour").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(shield->property("fill").value<QColor>(), ZembGlassTokens::warning());
    EXPECT_EQ(text(view, "statusText"), "Paused");
    EXPECT_EQ(child<QWidget>(view, "statusPill")->property("colour").value<QColor>(), ZembGlassTokens::warning());
    EXPECT_EQ(shield->toolTip(), "Toggle DNS Shield");
}

TEST_F(MenuBarDNSPopover, TrayItemOpensAFreshPopoverAndOpenStudioClosesItFirst) {
    VEZIzarevViewModel& model = start(harness.configOnFreePort());
    // Optional, so that a studio which was never opened is told apart from one opened while the
    // popover was closed.
    std::optional<bool> popoverOpenWhenStudioOpened;
    // The callback needs the controller, which is made only after it, so it goes through this
    // pointer. Nothing opens the studio before the pointer is set.
    MenuBarDNSController* controllerAddress = nullptr;
    onOpenStudio = [&] {
        popoverOpenWhenStudioOpened = controllerAddress->popover() && controllerAddress->popover()->isVisible();
    };
    MenuBarDNSController controller(model, *commands);
    controllerAddress = &controller;

    using namespace MenuBarDNSStatusPresenter;
    controller.handleGesture(Gesture::leftClick, {});
    ASSERT_NE(controller.popover(), nullptr);
    EXPECT_TRUE(controller.popover()->isVisible());
    // A second left click closes the popover. The controller may hide it or let it go altogether,
    // so the check accepts a null popover as well as an invisible one.
    controller.handleGesture(Gesture::leftClick, {});
    EXPECT_TRUE(!controller.popover() || !controller.popover()->isVisible());

    controller.handleGesture(Gesture::leftClick, {});
    ASSERT_TRUE(controller.popover());
    // The callback runs during this click and notes whether the popover is visible at that very
    // moment. Looking only afterwards could not tell which of the two came first.
    controller.popover()->findChild<QAbstractButton*>("openStudio")->click();
    ASSERT_TRUE(popoverOpenWhenStudioOpened.has_value());
    EXPECT_FALSE(*popoverOpenWhenStudioOpened);

    // A right click closes an open popover and toggles the shield; the item redraws at once.
    controller.handleGesture(Gesture::leftClick, {});
    controller.handleGesture(Gesture::rightClick, {});
    EXPECT_TRUE(!controller.popover() || !controller.popover()->isVisible());
    EXPECT_FALSE(model.config().shieldEnabled);
    EXPECT_EQ(controller.currentLook().title, " OFF");
    EXPECT_EQ(controller.statusItem()->toolTip().toStdString().find("Shield Paused") != std::string::npos, true);

    // After tear-down later changes redraw nothing.
    controller.tearDown();
    EXPECT_EQ(controller.statusItem(), nullptr);
    // Turning the shield on again would replace the " OFF" title if the controller still listened,
    // so a title that stays the same proves that the connections are gone.
    model.setShield(true);
    QCoreApplication::processEvents();  // the queued redraws, were they still connected
    EXPECT_EQ(controller.currentLook().title, " OFF");
}

}  // namespace

TEST_F(MenuBarDNSPopover, TheTrayIconIsPaintedAgainOnlyWhenItsSymbolOrColourChanges) {
    ZembDNSConfig config = harness.configOnFreePort();
    config.shieldEnabled = true;
    // The queries below ask for names under ads.test, so each one is blocked and raises the count
    // in the tray title by one.
    config.customBlocklist = {"ads.test"};
    VEZIzarevViewModel& model = start(config);
    ASSERT_TRUE(runEventsUntil([&] { return model.proxyStatus().udpActive; }));
    MenuBarDNSController controller(model, *commands);
    QCoreApplication::processEvents();
    // QIcon's cacheKey() identifies the icon's contents: an icon painted anew gets another key,
    // even when it looks the same, so an equal key shows that none was painted.
    const qint64 activeIcon = controller.statusItem()->icon().cacheKey();

    // Every batch of queries asks for a redraw; the count changes, the picture does not.
    for (int round = 1; round <= 3; ++round) {
        // Hands the packet straight to the forwarder, with no socket between. The name is new in
        // each round, b1 to b3, and the title must follow as " 1", " 2", " 3". Waiting for the
        // title first makes sure that the redraw has really happened before the icon's key is
        // compared.
        VEZIzarevViewModelProbe::proxyServer(model)
            ->processQueryPacketSync(queryFor("b" + std::to_string(round) + ".ads.test"), "test");
        ASSERT_TRUE(runEventsUntil([&] { return controller.currentLook().title == " " + std::to_string(round); }));
        EXPECT_EQ(controller.statusItem()->icon().cacheKey(), activeIcon);
    }

    // The counter-check: pausing changes the symbol as well as the title, so here the key has to
    // differ. Without it the test would also pass with an icon that is never painted again.
    commands->toggleShield()->trigger();
    ASSERT_TRUE(runEventsUntil([&] { return controller.currentLook().title == " OFF"; }));
    EXPECT_NE(controller.statusItem()->icon().cacheKey(), activeIcon);
    EXPECT_EQ(controller.statusItem()->toolTip().toStdString(), controller.currentLook().tooltip);
}
