/*
 * Checks the text, colours and bar ratios of the studio window's Shield tab, first through plain
 * functions and then on a live tab. The first group passes fixed numbers, languages and snapshots
 * to the text helpers and compares what they return, so it needs no view model. The second group
 * uses a fixture that writes a config, builds a view model and its commands over it, and lets each
 * test open a tab on them. Queries go straight to the view model's proxy server and their counts
 * reach the widgets through the event loop, so those figures are awaited, while the effects of a
 * click are checked at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSRatioBar.hpp"
#include "ZembDNS/Studio/ZembDNSShieldEmblem.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

using namespace ZembDNSStudioText;

// The block rate keeps one decimal, even for 0 (0.0%), while the hit rate is rounded to a whole
// percent, so 83.4 reads 83%.
TEST(StudioShieldText, TileSubtitlesPrintTheirPercentWithoutTheLocale) {
    std::setlocale(LC_ALL, "tr_TR.UTF-8");  // a decimal comma must not leak in
    EXPECT_EQ(blockRateSubtitle(12.5, ZembLanguage::en), "12.5% block rate");
    EXPECT_EQ(blockRateSubtitle(0, ZembLanguage::tr), "0.0% engel oranı");
    EXPECT_EQ(hitRateSubtitle(83.4, 412, ZembLanguage::en), "83% · 412 entries");
    // Fresh cache stats hold no lookups, so the rate has to come out as 0 here and not as the
    // result of a division by zero.
    EXPECT_EQ(hitRateSubtitle(DNSCacheStats{}.hitRatePercent(), 0, ZembLanguage::tr), "0% · 0 kayıt");
    // The C locale belongs to the whole process, so it is put back for the tests that run after
    // this one.
    std::setlocale(LC_ALL, "C");
}

// Other languages show figures their own way, each one isolated, and the count's noun in
// the form its number needs.
TEST(StudioShieldText, TileSubtitlesFollowTheLanguageAndItsPluralForms) {
    // U+2068 and U+2069 are Unicode's first strong isolate and its closing mark. They keep a
    // figure's direction from disturbing the words around it, and being invisible they must be
    // spelled out in the expected text.
    const auto isolated = [](const char* value) { return QString(QChar(0x2068)) + value + QChar(0x2069); };
    struct Case {
        QString shown, expected;
    };
    // English keeps bare figures, while German takes a decimal comma, a no-break space before the
    // percent sign and a dot between thousands. Russian needs more than a singular and a plural: 3
    // takes записи but 5 takes записей.
    const Case cases[] = {
        {hitRateSubtitle(83.4, 1, ZembLanguage::en), "83% · 1 entry"},
        {blockRateSubtitle(16.4, ZembLanguage::de), isolated("16,4\u00a0%") + " Sperrrate"},
        {hitRateSubtitle(83.4, 1, ZembLanguage::de), isolated("83\u00a0%") + " · " + isolated("1") + " Eintrag"},
        {hitRateSubtitle(83.4, 1234, ZembLanguage::de), isolated("83\u00a0%") + " · " + isolated("1.234") + " Einträge"},
        {hitRateSubtitle(50, 3, ZembLanguage::ru), isolated("50\u00a0%") + " · " + isolated("3") + " записи"},
        {hitRateSubtitle(50, 5, ZembLanguage::ru), isolated("50\u00a0%") + " · " + isolated("5") + " записей"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.expected);
}

// The ratio is count / maxCount held between 0.05 and 1. So 1/1000 = 0.001 is raised to 0.05,
// 80/40 = 2 is cut to 1, and 0/0 gives the 0.05 floor instead of a value that is not a number.
TEST(StudioShieldText, BarsNeverDropBelowFivePercentNorPassTheTrack) {
    struct Case {
        std::int64_t count, maxCount;
        double ratio;
    } cases[] = {{37, 37, 1.0}, {1, 1000, 0.05}, {0, 0, 0.05}, {500, 1000, 0.5}, {80, 40, 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(topBlockedRatio(c.count, c.maxCount), c.ratio) << c.count << "/" << c.maxCount;
}

TEST(StudioShieldText, TheStatusPillNamesTheListenersAndTakesTheirColour) {
    struct Case {
        // The initialisers run in the order running, port, UDP, TCP. A stopped proxy shows neither
        // address nor port, whatever port the snapshot carries.
        ProxyRuntimeSnapshot status;
        const char* en;
        QColor color;
    } cases[] = {
        {{false, 5354, false, false, {}}, "Proxy Stopped", ZembGlassTokens::danger()},
        {{true, 5354, true, false, {}}, "127.0.0.1:5354 (UDP)", ZembGlassTokens::warning()},
        {{true, 5300, false, true, {}}, "127.0.0.1:5300 (TCP)", ZembGlassTokens::warning()},
        {{true, 5354, true, true, {}}, "127.0.0.1:5354 (UDP+TCP)", ZembGlassTokens::success()},
    };
    // The colour grades the listeners: danger when stopped, warning when just one of UDP and TCP
    // is up, success when both are.
    for (const Case& c : cases) {
        EXPECT_EQ(statusPill(c.status, ZembLanguage::en), c.en);
        EXPECT_EQ(statusPillColor(c.status), c.color) << c.en;
    }
    // A default snapshot has to read as stopped, so the pill is right before any status has been
    // filled in.
    EXPECT_EQ(statusPill({}, ZembLanguage::tr), "Vekil Kapalı");
}

TEST(StudioShieldText, TheUpstreamLineInEnglishAndTurkish) {
    ZembDNSConfig config;
    // Three rules but a count of two: the last one is made with false as its final argument, and
    // the line leaves it out of the rewrites it reports.
    config.localRewrites = {DNSRewriteRule::make("a.lan", "10.0.0.1"), DNSRewriteRule::make("b.lan", "10.0.0.2"),
                            DNSRewriteRule::make("c.lan", "10.0.0.3", "", false)};
    // The upstream's summary and protocol are read from the config itself, so this test checks how
    // the line is put together and stays valid if the default upstream changes.
    const QString summary = QString::fromStdString(config.upstream.displaySummary());
    const QString protocol = QString::fromStdString(std::string(config.upstream.protocolMode.shortLabel()));
    const QString en = upstreamLine(config, 1234, ZembLanguage::en);
    const QString tr = upstreamLine(config, 1234, ZembLanguage::tr);
    // English and Turkish write the rule count without a thousands separator, as 1234, and without
    // isolates.
    EXPECT_EQ(en, "Upstream: " + summary + " (" + protocol + ") · Profile: " +
                      QString::fromStdString(config.activeProfileKind.localizedTitle(ZembLanguage::en)) +
                      " · 1234 rules · 2 rewrites");
    EXPECT_EQ(tr, "Üst DNS: " + summary + " (" + protocol + ") · Profil: " +
                      QString::fromStdString(config.activeProfileKind.localizedTitle(ZembLanguage::tr)) +
                      " · 1234 kural · 2 yönlendirme");

    // Each count takes the form its own number needs.
    ZembDNSConfig single = config;
    // Keeps just the first rule, a.lan, which counts, so the line has exactly one rewrite to name.
    single.localRewrites.resize(1);
    EXPECT_TRUE(upstreamLine(single, 1, ZembLanguage::en).endsWith(" · 1 rule · 1 rewrite"));
    const auto isolated = [](const QString& value) { return QChar(0x2068) + value + QChar(0x2069); };
    // Arabic puts one and two into the noun itself, so neither count shows a digit, and the parts
    // are joined by the Arabic comma instead of the middle dot. The config still has its two
    // counted rewrites here.
    EXPECT_TRUE(upstreamLine(config, 1, ZembLanguage::ar)
                    .endsWith("، " + isolated("قاعدة واحدة") + "، " + isolated("إعادتا كتابة")));
    // The isolates nest in Russian: the figure has its own pair inside the pair that wraps the
    // whole phrase. With 5 rules and 2 rewrites the two nouns take different plural forms.
    EXPECT_TRUE(upstreamLine(config, 5, ZembLanguage::ru)
                    .endsWith(" · " + isolated(isolated("5") + " правил") + " · " + isolated(isolated("2") + " перезаписи")));
}

// The tab over a view model whose forwarder blocks "ads.test" names.
struct StudioShieldTab : testing::Test {
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    // Built over the view model, so it is declared after it: members are destroyed in reverse
    // order, and the commands must not outlive what they act on.
    std::unique_ptr<ZembDNSCommands> commands;  // the program's command actions

    // The order matters: Qt needs its application object before any widget exists, and the config
    // has to be on disk before the view model is built over the harness's environment. A free port
    // keeps the forwarder from clashing with another one on the machine.
    void SetUp() override {
        studioApplication();
        ZembDNSConfig config = harness.configOnFreePort();
        config.customBlocklist = {"ads.test"};
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
        commands = std::make_unique<ZembDNSCommands>(*viewModel, [] {});
    }
    // The commands go first because they refer to the view model, which is then told to shut down
    // before its pointer is destroyed. Each test keeps its tab as a local, so the tab is already
    // gone by now.
    void TearDown() override {
        commands.reset();
        viewModel->prepareForTermination();
    }

    // Sends the queries through the proxy server one after another, then runs events until the
    // day's total has grown by exactly that many. The total is read beforehand, so a second call
    // waits for its own queries: after 40, one more waits for 41. A failed wait returns from this
    // helper, not from the test that called it.
    void block(const std::string& name, int times) {
        const auto before = viewModel->stats24h().totalQueries();
        for (int i = 0; i < times; ++i)
            VEZIzarevViewModelProbe::proxyServer(*viewModel)->processQueryPacketSync(queryFor(name), "test");
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + times; }));
    }
};

// One button serves both directions, so its text and symbol name the action it would take next,
// while the title and emblem name the present state.
TEST_F(StudioShieldTab, PauseAndActivateFollowTheShield) {
    ZembDNSShieldTab tab(*viewModel, commands->studioActions(), QColor(56, 232, 255));
    ASSERT_TRUE(viewModel->config().shieldEnabled);
    const QColor accent(56, 232, 255);
    EXPECT_EQ(tab.heroTitle()->text(), "ZembDNS Shield Active");
    EXPECT_EQ(tab.emblem()->symbol(), "lock.shield.fill");
    EXPECT_EQ(tab.emblem()->tint(), accent);
    EXPECT_EQ(tab.shieldButton()->text(), "Pause Shield");
    EXPECT_EQ(tab.shieldButton()->symbol(), "pause.fill");
    // No events are run between the click and the checks, so the config and the widgets must both
    // have changed by the time click() returns.
    tab.shieldButton()->click();
    EXPECT_FALSE(viewModel->config().shieldEnabled);
    EXPECT_EQ(tab.heroTitle()->text(), "ZembDNS Shield Paused");
    EXPECT_EQ(tab.emblem()->symbol(), "shield.slash.fill");
    EXPECT_EQ(tab.emblem()->tint(), ZembGlassTokens::warning());
    EXPECT_EQ(tab.shieldButton()->text(), "Activate Shield");
    EXPECT_EQ(tab.shieldButton()->symbol(), "play.fill");
    // The shield is still paused here, so the retranslated button must offer to start it: a
    // language change redraws the current state and does not reset it.
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(tab.shieldButton()->text(), "Kalkanı Başlat");
    EXPECT_TRUE(tab.upstreamLine()->text().startsWith("Üst DNS: "));
    viewModel->setLanguage(ZembLanguage::en);  // the choice outlives the test
}

TEST_F(StudioShieldTab, EachMetricTileShowsItsSymbolInItsColour) {
    // The accent is handed to the tab, and the third tile must take it over; the other three keep
    // colours that do not depend on it.
    const QColor accent(56, 232, 255);
    ZembDNSShieldTab tab(*viewModel, commands->studioActions(), accent);
    const struct {
        const char* symbol;
        QColor colour;
    } expected[] = {{"hand.raised.fill", ZembGlassTokens::danger()},
                    {"checkmark.shield.fill", ZembGlassTokens::success()},
                    {"bolt.fill", accent},
                    {"chart.bar.fill", QColor(124, 164, 255)}};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(tab.tile(index).symbol->symbol(), expected[index].symbol) << index;
        EXPECT_EQ(tab.tile(index).symbol->colour(), expected[index].colour) << index;
        // The symbol's name must not end up as the label's text, where it would show as words.
        EXPECT_TRUE(tab.tile(index).symbol->text().isEmpty()) << index;
    }
}

TEST_F(StudioShieldTab, TheActiveProfileChipIsTheActiveOneAndPressingItStillSwitches) {
    ZembDNSShieldTab tab(*viewModel, commands->studioActions(), QColor(56, 232, 255));
    // Stops the test here if the count is off, since the lines below index the chips up to 3.
    // Chips stand in the order of NetworkProfileKind::allCases, which is what lets an index pick a
    // profile.
    ASSERT_EQ(tab.profileChips().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(tab.profileChips()[i]->isActive(), NetworkProfileKind::allCases[i] == viewModel->config().activeProfileKind);
    // Each chip says what it sets before it is pressed.
    EXPECT_EQ(
        tab.profileChips()[1]->toolTip(),
        QStringLiteral(
            "Sets upstream Quad9 9.9.9.9 \u00B7 DoH (POST)\nBlocklist categories: Trackers & Analytics, "
            "Malware & Phishing, Crypto Miners\nSinkhole: 0.0.0.0"));
    // The last chip stands for maxPrivacy. Pressing it must change the config's profile and move
    // the active mark, so the first chip is checked for having lost it.
    tab.profileChips()[3]->click();
    EXPECT_EQ(viewModel->config().activeProfileKind, NetworkProfileKind::maxPrivacy);
    EXPECT_TRUE(tab.profileChips()[3]->isActive());
    EXPECT_FALSE(tab.profileChips()[0]->isActive());
}

TEST_F(StudioShieldTab, TheTopBlockedCardAppearsWithTheFirstBlockedNameAndItsSmallestBarIsFivePercent) {
    ZembDNSShieldTab tab(*viewModel, commands->studioActions(), QColor(56, 232, 255));
    EXPECT_EQ(tab.topBlockedCard(), nullptr) << "absent, not empty, without blocked names";
    EXPECT_EQ(tab.tile(2).subtitle->text(), "0% · 0 entries");

    // 40 against 1 puts the smaller share at 1/40 = 0.025, under the floor, so its bar must show
    // 0.05 while the larger one fills the track.
    block("big.ads.test", 40);
    // Markup characters in a name must not stop it from being blocked and counted: it ends in
    // ads.test like the other and gets a bar of its own.
    block("<b>&small.ads.test", 1);
    // The counters are redrawn at a steady pace, on a later turn.
    ASSERT_TRUE(runEventsUntil([&] { return tab.tile(0).value->text() == "41"; }));
    // The card is created once there is something to list, so its pointer is checked before the
    // toggle and bars inside it are used.
    ASSERT_NE(tab.topBlockedCard(), nullptr);
    EXPECT_FALSE(tab.topBlockedToggle()->isChecked()) << "collapsed when the tab is shown";
    ASSERT_EQ(tab.topBlockedBars().size(), 2u);
    EXPECT_DOUBLE_EQ(tab.topBlockedBars()[0]->ratio(), 1.0);
    EXPECT_DOUBLE_EQ(tab.topBlockedBars()[1]->ratio(), 0.05);
    EXPECT_EQ(tab.tile(0).value->text(), "41");
}

// A stream row's latency and a most-blocked name's count are figures the user reads: in the
// interface language's form (English and Turkish as they were), each fitting its column,
// also at four digits in the widest digits the language writes.
TEST_F(StudioShieldTab, RowLatenciesAndTopBlockedCountsFollowTheLanguageAndFitTheirColumns) {
    // Both names are blocked before the tab exists, so it has to pick up counts that are already
    // there. 1234 is large enough to need a thousands separator where the language has one, and 38
    // is not.
    block("big.ads.test", 1234);
    block("small.ads.test", 38);
    ZembDNSShieldTab tab(*viewModel, commands->studioActions(), QColor(56, 232, 255));
    struct Case {
        ZembLanguage language;
        QString latencyBelowOne, latency, latencyLong, countLarge, countSmall, names;
    };
    // Latencies under one millisecond keep a decimal, so 0.24 becomes 0.2, and larger ones are
    // rounded, so 42.4 becomes 42. German and Arabic group the thousands, English and Turkish do
    // not.
    const Case cases[] = {
        {ZembLanguage::en, "0.2 ms", "42 ms", "8888 ms", "1234×", "38×", "· 2 domains)"},
        {ZembLanguage::tr, "0.2 ms", "42 ms", "8888 ms", "1234×", "38×", "· 2 alan adı)"},
        {ZembLanguage::de, "0,2 ms", "42 ms", "8.888 ms", "1.234×", "38×",
         QStringLiteral("· \u20682\u2069 Domains)")},
        // Arabic names two by its dual, without a figure, after its own comma.
        {ZembLanguage::ar, "٠٫٢ ملي ث", "٤٢ ملي ث", "٨٬٨٨٨ ملي ث", "١٬٢٣٤×", "٣٨×", "، نطاقان)"},
    };
    for (const Case& c : cases) {
        const std::string code(c.language.rawValue());
        SCOPED_TRACE(code);
        viewModel->setLanguage(c.language);
        // The delegate asks for the language through a callback instead of storing it. The
        // captured case outlives the delegate, as both end with this turn of the loop.
        ZembDNSQueryRowDelegate delegate([&c] { return c.language; }, QColor(56, 232, 255));
        const QRect row(0, 0, 1000, delegate.rowHeight());
        const struct {
            double latencyMs;
            QString expected;
        } latencies[] = {{0.24, c.latencyBelowOne}, {42.4, c.latency}, {8888, c.latencyLong}};
        for (const auto& latency : latencies) {
            DNSQueryLogEntry entry;
            entry.domain = "www.example.org";
            entry.recordType = "A";
            entry.latencyMs = latency.latencyMs;
            const QString shown = delegate.latencyText(entry);
            EXPECT_EQ(shown.toStdString(), latency.expected.toStdString()) << latency.latencyMs;
            EXPECT_EQ(entry.formattedLatency(), DNSQueryLogEntry{.latencyMs = latency.latencyMs}.formattedLatency())
                << "what is copied stays as it is";
            // The column is measured for this very entry and in the delegate's own latency font,
            // so a long text must widen it, while a short one may not shrink it below the fixed
            // minimum.
            const QRect column = delegate.layout(row, entry).latency;
            EXPECT_GE(column.width(), QFontMetrics(delegate.latencyFont()).horizontalAdvance(shown))
                << shown.toStdString();
            EXPECT_GE(column.width(), ZembDNSQueryRowDelegate::leastLatencyColumn);
        }
        // The counts are redrawn on a later turn of the event loop, so the new form is awaited.
        // The size is tested first because the list may be empty, and the failure message guards
        // against that too.
        ASSERT_TRUE(runEventsUntil([&] {
            return tab.topBlockedCounts().size() == 2 && tab.topBlockedCounts()[0]->text() == c.countLarge;
        })) << (tab.topBlockedCounts().empty() ? std::string("no counts")
                                               : tab.topBlockedCounts()[0]->text().toStdString());
        // The list runs from the most blocked name down, so the 38 comes second.
        EXPECT_EQ(tab.topBlockedCounts()[1]->text(), c.countSmall);
        // The card's title counts its names in the same figures, in the form the count takes.
        EXPECT_TRUE(tab.topBlockedToggle()->text().endsWith(c.names)) << tab.topBlockedToggle()->text().toStdString();
        // Compares the width the layout really gave each label with the width its text needs, so a
        // count cut off in some language fails here.
        for (const QLabel* count : tab.topBlockedCounts())
            EXPECT_GE(count->width(), count->fontMetrics().horizontalAdvance(count->text())) << count->text().toStdString();
    }
    viewModel->setLanguage(ZembLanguage::en);
}
