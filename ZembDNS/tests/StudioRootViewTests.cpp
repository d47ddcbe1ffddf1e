/*
 * Drives the studio window over a working view model and checks what the user would see and click.
 * A fixture test calls start(), which writes a config, builds the view model from it, then the
 * commands and the view; it then acts through clicks, queries or view model calls and reads the
 * widgets back. Results that arrive through the event loop are awaited with runEventsUntil, while
 * widgets dropped with deleteLater are flushed by sending the posted DeferredDelete events. The
 * interface language is shared by the whole process, so start() sets it before anything is built.
 * The tests of kept changes plant their file before the view model starts, and one test without
 * the fixture reads the studio's source files instead of a window.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <set>

#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackButton.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"
#include "ZembKit/ui/Shell/ZembVersionAndLogsView.hpp"
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"
#include "ZembKit/ui/Shell/ZembWindowButtons.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"

// The studio over a view model whose forwarder rewrites "*.lan".
struct StudioRootView : testing::Test {
    // Declared first so that it is destroyed last: the view model is built from the harness's
    // environment and the config in its folder.
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    std::unique_ptr<ZembDNSCommands> commands;
    std::unique_ptr<ZembDNSStudioView> view;

    // The change callback edits the config before it is written, so the view model starts with it
    // rather than being updated later. It is also the place to put other files into the data
    // folder ahead of the start. A second call in one test needs TearDown() first.
    void start(const std::function<void(ZembDNSConfig&)>& change = {}) {
        // Qt requires an application object before the first widget is made, so this comes ahead
        // of everything else.
        studioApplication();
        ZembLanguage::setCurrent(ZembLanguage::en);  // an earlier test in this process may have chosen Turkish
        ZembDNSConfig config = harness.configOnFreePort();
        // Two enabled rules and one disabled one, so that a count of enabled rules (2) differs
        // from the size of the list (3). Other tests reach a.test as localRewrites[1], so keep the
        // order.
        config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9"), DNSRewriteRule::make("a.test", "10.0.0.1"),
                                DNSRewriteRule::make("b.test", "10.0.0.2", "", false)};
        // An empty std::function throws when called, and the default argument is empty.
        if (change)
            change(config);
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
        commands = std::make_unique<ZembDNSCommands>(*viewModel, [] {});
        view = std::make_unique<ZembDNSStudioView>(*viewModel, commands->studioActions());
        view->show();
    }
    // The view goes first because it holds references into the other two. The view model is only
    // told to end here; the object lives until the fixture is destroyed or start() replaces it.
    // All three may be null, because a test can call this by hand before its first start() or fail
    // before building anything.
    void TearDown() override {
        view.reset();
        commands.reset();
        if (viewModel)
            viewModel->prepareForTermination();
    }
    // Sends q0.lan, q1.lan and so on, which the "*.lan" rule matches, straight to the proxy server
    // without a client socket. The failing ASSERT below leaves only this helper, not the test that
    // called it.
    void query(int count) {
        // Taken before sending, so that the wait counts only this call's queries and the helper
        // can be used more than once.
        const auto before = viewModel->stats24h().totalQueries();
        for (int index = 0; index < count; ++index)
            VEZIzarevViewModelProbe::proxyServer(*viewModel)
                ->processQueryPacketSync(queryFor("q" + std::to_string(index) + ".lan"), "test");
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + count; }));
    }
    // Null while another tab is shown. The page is rebuilt on each visit, so call this again after
    // a tab switch instead of keeping the pointer.
    ZembDNSShieldTab* shieldTab() const { return qobject_cast<ZembDNSShieldTab*>(view->tabContent()); }
};

TEST_F(StudioRootView, BadgesCountEntriesEnabledRewritesAndTunnelsAndHideAtZero) {
    start();
    const auto& tabs = view->tabButtons();
    ASSERT_EQ(tabs.size(), 5u);
    EXPECT_FALSE(tabs[0]->hasBadge()) << "no entries yet";
    // Three rules are configured and one is disabled, which leaves two to count.
    EXPECT_EQ(tabs[2]->badge(), "+2");
    EXPECT_FALSE(tabs[3]->hasBadge()) << "no WireGuard configurations";
    EXPECT_FALSE(tabs[1]->hasBadge());
    EXPECT_FALSE(tabs[4]->hasBadge());

    // Ten more than the badge shows: the number stops at 500 although 510 queries were counted.
    query(510);
    EXPECT_EQ(tabs[0]->badge(), "500");

    // The badges are read right after this call with no events run in between, so they have to be
    // brought up to date within updateConfig itself.
    viewModel->updateConfig([](ZembDNSConfig& config) {
        // The rules stay in the list and are only switched off, so a badge that counted the list
        // would still show 3.
        for (auto& rule : config.localRewrites)
            rule.isEnabled = false;
        // There were no configurations, so this appends two default ones; the badge counts them
        // whatever they hold.
        config.wireGuardConfigs.resize(2);
    });
    EXPECT_FALSE(tabs[2]->hasBadge());
    EXPECT_EQ(tabs[3]->badge(), "2");
}

TEST_F(StudioRootView, TheSelectedTabIsWhiteAndTheOthersKeepTheirColours) {
    start();
    // A reference into the view. The same buttons are read after the click and after the language
    // switch, which shows that they are updated in place and not replaced.
    const auto& tabs = view->tabButtons();
    EXPECT_EQ(tabs[0]->textColor(), QColor(Qt::white));
    EXPECT_EQ(tabs[2]->textColor(), ZembGlassTokens::textSecondary());
    // The badge has a colour of its own while its tab is not selected, and gives it up for white
    // once the tab is.
    EXPECT_EQ(tabs[2]->badgeTextColor(), QColor(184, 146, 255));
    tabs[2]->click();
    EXPECT_EQ(viewModel->selectedTab(), VEZIzarevTab::blocklists);
    EXPECT_EQ(tabs[2]->badgeTextColor(), QColor(Qt::white));
    viewModel->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(tabs[2]->text(), "Engeller");
}

TEST_F(StudioRootView, EachTabButtonShowsItsTabMadeAnewOnEveryVisit) {
    start();
    // Listed in the order of the tab buttons. The loop runs over the buttons, so a new tab needs
    // its entry here. The names come from the meta object, which reports a base class for a page
    // that lacks Q_OBJECT.
    const char* const views[] = {"ZembDNSShieldTab", "EncryptedDNSBenchmarkTabView", "BlocklistsRulesTabView",
                                 "WireGuardProfilesTabView", "SettingsVersionTabView"};
    const auto& tabs = view->tabButtons();
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        tabs[index]->click();
        ASSERT_NE(view->tabContent(), nullptr);
        EXPECT_STREQ(view->tabContent()->metaObject()->className(), views[index]);
    }
    // The loop ended on the last tab, so this is the settings page. A QPointer turns null when its
    // widget is destroyed, which is how the test sees that the old page is really gone.
    QPointer<QWidget> before = view->tabContent();
    tabs[0]->click();
    tabs[3]->click();
    EXPECT_NE(view->tabContent(), before.data());
    // deleteLater only posts an event; without this flush the page would still exist at the next
    // check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
}

TEST_F(StudioRootView, TheWindowSizeAndItsFloor) {
    start();
    EXPECT_EQ(view->size(), QSize(1180, 760));
    EXPECT_EQ(view->minimumSize(), QSize(1100, 680));
    // Below the minimum in both directions, so Qt raises the width from 800 to 1100 and the height
    // from 500 to 680.
    view->resize(800, 500);
    EXPECT_EQ(view->size(), QSize(1100, 680));
}

// On the default port itself only "Retry" is offered: StudioListenerBannerDefaultPortTests,
// which binds 5354 in a network of its own.
TEST_F(StudioRootView, AListenerErrorShowsTheBannerWithItsErrorAndBothButtons) {
    // A socket of ours holds the port, so the forwarder reports its bind error.
    const std::uint16_t port = freeLoopbackPort();
    // Has to hold the port before start() and stay in scope to the end, otherwise the forwarder
    // could bind it and there would be no error to show.
    const StudioHeldPort holder(port);
    ASSERT_TRUE(holder.bound());
    start([&](ZembDNSConfig& config) { config.proxyPort = port; });
    // Waits for both facts because they can arrive separately: the error comes from the port that
    // is held, while the TCP listener still comes up. Waiting for the error alone could let the
    // checks below run before TCP is active.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().lastError && viewModel->proxyStatus().tcpActive; }));
    const std::string error = *viewModel->proxyStatus().lastError;
    // isVisibleTo asks whether the banner would show whenever the view does, so the answer does
    // not depend on the window being on screen.
    EXPECT_TRUE(view->banner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->bannerText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->bannerText()->text().contains(QString::fromStdString(error)));
    // Room for two lines of text plus two pixels, so that a long error cannot push the tab down.
    EXPECT_LE(view->bannerText()->maximumHeight(), 2 * view->bannerText()->fontMetrics().lineSpacing() + 2);
    EXPECT_TRUE(view->switchPortButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->retryButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->switchPortButton()->text(), "Switch to :5354");
    // TCP still serves, but the clients asking over UDP get no answer: the headline says
    // so, the line under it says what does not listen.
    ASSERT_TRUE(viewModel->proxyStatus().isRunning);
    EXPECT_EQ(shieldTab()->heroTitle()->text(), "ZembDNS Shield Not Listening");
    EXPECT_TRUE(shieldTab()->upstreamLine()->text().startsWith(
        QString::fromStdString("Not listening on 127.0.0.1:" + std::to_string(port) + " (" + error + ")")))
        << shieldTab()->upstreamLine()->text().toStdString();
}

// The message carries markup characters to show that the toast keeps them as they were given.
TEST_F(StudioRootView, TheToastTakesNoClickAndFadesIn) {
    start();
    viewModel->showToast("Blocked <b>x</b> & y", false);
    ASSERT_NE(view->toast(), nullptr);
    EXPECT_TRUE(view->toastLayer()->isVisibleTo(view.get()));
    EXPECT_EQ(view->toast()->message(), "Blocked <b>x</b> & y");
    // childAt takes view coordinates, so the middle of the toast is mapped up to the view first.
    const QPoint center = view->toast()->mapTo(view.get(), view->toast()->rect().center());
    // childAt passes over widgets that are transparent to the mouse, so it finds the same widget a
    // real click would. With the toast and its layer passed over, that is something in the tab
    // underneath.
    QWidget* hit = view->childAt(center);
    ASSERT_NE(hit, nullptr);
    EXPECT_NE(hit, view->toast());
    EXPECT_NE(hit, view->toastLayer());
    // A widget is not its own ancestor, so the page itself needs the second comparison.
    EXPECT_TRUE(view->tabContent()->isAncestorOf(hit) || hit == view->tabContent()) << "the click reaches the tab";
}

TEST_F(StudioRootView, InspectOpensTheLookupAndTheSearchSurvivesATabSwitch) {
    start();
    query(3);
    auto* stream = shieldTab()->stream();
    // Sent to the field directly, so the test does not depend on which widget has the focus. The
    // text "q" matches all of q0.lan, q1.lan and q2.lan, hence three rows.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QApplication::sendEvent(stream->searchField(), &key);
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->rowCount() == 3; }));

    // Leaving the Shield tab drops its page, so the search text has to be kept outside the page
    // for the new one to show it.
    view->tabButtons()[4]->click();
    view->tabButtons()[0]->click();
    ASSERT_NE(shieldTab(), nullptr);
    EXPECT_EQ(shieldTab()->stream()->searchField()->text(), "q");

    // The earlier pointer belonged to the page that was dropped; the new page has its own stream
    // card, whose rows have to arrive again.
    stream = shieldTab()->stream();
    stream->list()->resize(1000, 400);
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->rowCount() == 3; }));
    const QRect rect = stream->list()->visualRect(stream->model()->index(0));
    // Inspect is painted by the delegate and is not a widget of its own. Its place comes from the
    // same layout the delegate computes for the row, and the click goes to the list's viewport at
    // that point.
    const QPoint at = stream->delegate()->layout(rect, stream->model()->entry(0)).inspect.center();
    // Copied before the click, because the click switches tabs and takes the stream and its model
    // away.
    const std::string domain = stream->model()->entry(0).domain;
    studioClick(stream->list()->viewport(), at);
    EXPECT_EQ(viewModel->selectedTab(), VEZIzarevTab::encryptedDNS);
    EXPECT_EQ(viewModel->resolverTools().lookupDomain(), domain);
    EXPECT_EQ(viewModel->resolverTools().lookupRecordType(), DNSRecordType::a);
}

TEST_F(StudioRootView, EverySymbolTheStudioShowsIsDrawnByTheKit) {
    start();
    // findChildren sees only widgets that exist now: the window's own and those of the tab open at
    // start. Symbols of the other pages are covered by the test that reads the sources.
    std::set<std::string> shown;
    for (auto* button : view->findChildren<ZembGlassButton*>())
        shown.insert(button->symbol());
    for (auto* button : view->findChildren<ZembDNSTabButton*>())
        shown.insert(button->symbol());
    for (auto* label : view->findChildren<ZembSymbolLabel*>())
        shown.insert(label->symbol());
    shown.erase("");
    // These must be among the names collected; without them the loop below would also pass on an
    // empty set.
    for (const char* expected : {"lock.shield.fill", "gearshape.fill", "arrow.triangle.2.circlepath", "house.fill",
                                 "cup.and.saucer.fill", "waveform.path.ecg", "exclamationmark.triangle.fill"})
        EXPECT_TRUE(shown.count(expected)) << expected;
    for (const std::string& name : shown)
        EXPECT_TRUE(ZembSymbols::has(name)) << name << " draws blank";
}

TEST(StudioSymbols, EverySymbolNamedInTheStudiosSourcesIsDrawnByTheKit) {
    // Names handed to the kit's symbol widgets, and the symbols of the header's tab table.
    const QRegularExpression named(
        QString::fromUtf8(R"re((?:setSymbol|ZembSymbolLabel|ZembSymbolButton)\(\s*"([^"]+)"|\{VEZIzarevTab::\w+, "([^"]+)")re"));
    // The pattern has two branches: a symbol call with a literal first argument fills the first
    // capture, and a row of the tab table such as {VEZIzarevTab::blocklists, "name" fills the
    // second. A name passed through a variable is not found.
    std::set<std::string> names;
    // Reads the files directly in this folder and does not descend into subfolders.
    QDirIterator files(QString::fromStdString(zembTestSourceDirectory() + "/ZembDNS/Studio"), {"*.cpp", "*.hpp"}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto& match : named.globalMatch(source)) {
            // Only one branch can match at a time, so the capture that is not empty holds the
            // name.
            const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            names.insert(name.toStdString());
        }
    }
    // A wrong folder or a pattern that no longer fits would find nothing and let the last loop
    // pass; this minimum makes that fail.
    EXPECT_GE(names.size(), 12u);
    // These come from symbolName() rather than from a literal in the sources, so the pattern
    // cannot find them.
    for (NetworkProfileKind kind : NetworkProfileKind::allCases)
        names.insert(std::string(kind.symbolName()));  // the Shield tab's profile chips
    for (const std::string& name : names)
        EXPECT_TRUE(ZembSymbols::has(name)) << name << " draws blank";
}

TEST_F(StudioRootView, TheHeaderIsTheKitsHeaderBarWithTheBrandMarkRightOfTheWindowButtons) {
    start();
    ZembUnifiedHeaderBar* bar = view->headerBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(bar->height(), 52);
    EXPECT_EQ(bar->backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.24));
    EXPECT_EQ(view->property(ZembUnifiedTitlebar::markerProperty).toString(),
              QString(ZembUnifiedTitlebar::kitToolbarIdentifier));
    EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_NE(view->brandMark(), nullptr);
    EXPECT_EQ(view->brandMark()->markSize(), 22);
    EXPECT_EQ(view->brandMark()->style(), ZembBrandMarkStyle::app(ZembAppIdentity::zembDNS));
    EXPECT_TRUE(bar->row()->isAncestorOf(view->brandMark()));
    for (ZembDNSTabButton* tab : view->tabButtons())
        EXPECT_TRUE(bar->row()->isAncestorOf(tab));
    EXPECT_TRUE(bar->row()->isAncestorOf(view->shieldButton()));
    // The brand starts right of the window buttons.
    auto* buttons = view->findChild<ZembWindowButtons*>();
    ASSERT_NE(buttons, nullptr);
    // Positions are settled only after the layout has run, so the comparison is repeated while
    // events are handled.
    ASSERT_TRUE(runEventsUntil([&] {
        return view->brandMark()->mapTo(view.get(), QPoint(0, 0)).x() >= buttons->geometry().right();
    }));
}

// The kit's badge, its sheet and the feedback chip are made in the start-up language; each
// follows a later switch, an open sheet included.
TEST_F(StudioRootView, TheVersionBadgeItsSheetAndTheFeedbackChipFollowTheLanguage) {
    start();
    // start() made its view in English. The language is switched first and the view built anew, so
    // that the badge and the chip really begin in Turkish.
    viewModel->setLanguage(ZembLanguage::tr);
    view = std::make_unique<ZembDNSStudioView>(*viewModel, commands->studioActions());
    view->show();
    std::vector<QUrl> opened;
    ZembFeedbackService::setURLOpener([&](const QUrl& url) { opened.push_back(url); });
    // The opener is shared by the process and refers to a local vector. Declared after that
    // vector, the guard runs before it is destroyed, also when an ASSERT leaves the test early.
    const auto restoreOpener = qScopeGuard([] { ZembFeedbackService::setURLOpener(nullptr); });
    ZembVersionBadgeButton* badge = view->versionBadge();
    ASSERT_NE(badge, nullptr);
    auto* chip = badge->findChild<ZembFeedbackButton*>("zembBadgeFeedbackButton");
    ASSERT_NE(chip, nullptr);
    // Looks the sheet and its title up on each call, so no pointer is held across a redraw or a
    // closed sheet. With no sheet open it returns an empty string, which fails the comparison
    // instead of crashing.
    const auto sheetTitle = [&] {
        ZembVersionAndLogsView* sheetView = badge->sheetView();
        auto* title = sheetView ? sheetView->findChild<QLabel*>("zembVersionLogsTitle") : nullptr;
        return title ? title->text() : QString();
    };

    struct Case {
        ZembLanguage language;
        const char* tooltipStart;
        const char* sheetTitle;
        const char* formPath;
    };
    // Turkish comes first because the view was built in it: that round checks the start-up
    // language and skips the switch. The English round then switches while the sheet is open.
    const Case cases[] = {
        {ZembLanguage::tr, "Sürüm ", "ZembDNS · Sürüm & Loglar", "/tr/geri-bildirim"},
        {ZembLanguage::en, "Version ", "ZembDNS · Version & Logs", "/en/feedback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.rawValue());
        if (viewModel->language() != c.language) {
            // The sheet is open across the switch and redraws in place.
            studioClick(badge->badgeButton(), badge->badgeButton()->rect().center());
            ASSERT_TRUE(runEventsUntil([&] { return badge->sheet() != nullptr; }));
            viewModel->setLanguage(c.language);
            // Read with no events run since the switch, so the sheet has to redraw within
            // setLanguage.
            EXPECT_EQ(sheetTitle(), QString::fromUtf8(c.sheetTitle)) << "the open sheet follows";
            badge->sheetState().setPresented(false);
            // Wait until the sheet is gone, so that the next click opens a new one.
            ASSERT_TRUE(runEventsUntil([&] { return badge->sheet() == nullptr; }));
        }
        EXPECT_TRUE(badge->badgeButton()->toolTip().startsWith(QString::fromUtf8(c.tooltipStart)));
        EXPECT_EQ(chip->button()->toolTip(), ZembFeedbackButton::tooltipText(c.language));
        EXPECT_EQ(chip->language(), c.language);

        studioClick(badge->badgeButton(), badge->badgeButton()->rect().center());
        ASSERT_TRUE(runEventsUntil([&] { return badge->sheet() != nullptr; }));
        EXPECT_EQ(sheetTitle(), QString::fromUtf8(c.sheetTitle)) << "a sheet opened now";
        badge->sheetState().setPresented(false);
        ASSERT_TRUE(runEventsUntil([&] { return badge->sheet() == nullptr; }));

        // The vector gathers over both rounds; cleared here, it must hold exactly one address
        // after the click.
        opened.clear();
        studioClick(chip->button(), chip->button()->rect().center());
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened.front().path().endsWith(QString::fromUtf8(c.formPath))) << opened.front().toString().toStdString();
        // Built with the chip's own version and kind, so that of the inputs only the language is
        // fixed by the test.
        const auto expected =
            ZembFeedbackService::webFeedbackURL("ZembDNS", chip->version(), chip->kind(), c.language, std::nullopt);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(opened.front(), QUrl(QString::fromStdString(*expected)));
    }
}

// A standing notice (entries of config.json left out at start) shows above the tab in the
// interface language, outlives the toasts that follow, and goes when its Dismiss is clicked;
// one the user cannot close has no Dismiss.
TEST_F(StudioRootView, AStandingNoticeStaysUntilDismissed) {
    start();
    // Direct children only, so that a label or button inside a notice is not counted as a row.
    const auto rows = [&] {
        return view->standingNotices()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    };
    EXPECT_FALSE(view->standingNotices()->isVisible());
    // The text is a function of the language, not a string, so a notice that is already standing
    // can be worded again after a switch.
    viewModel->notices().showStanding({.id = "waiting",
                                       .text = [](ZembLanguage language) {
                                           return language == ZembLanguage::tr ? "bekliyor" : "waiting";
                                       },
                                       .closable = false});
    viewModel->notices().showStanding({.id = "keptAside",
                                       .text = [](ZembLanguage language) {
                                           return language == ZembLanguage::tr ? "saklandı <b>x</b>"
                                                                               : "kept <b>x</b>";
                                       },
                                       .closable = true});
    viewModel->showToast("Mine: loaded 2 rules", false);
    // A row given up with deleteLater remains a child until its event is handled, and would be
    // counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view->standingNotices()->isVisible());
    ASSERT_EQ(rows().size(), 2);
    const auto shown = [&](const char* id) -> QWidget* { return view->standingNotices()->findChild<QWidget*>(id); };
    ASSERT_NE(shown("waiting"), nullptr);
    ASSERT_NE(shown("keptAside"), nullptr);
    EXPECT_EQ(shown("waiting")->findChild<QAbstractButton*>("dismissNotice"), nullptr);
    const auto* text = shown("keptAside")->findChild<QLabel*>("standingNoticeText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "kept <b>x</b>");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    QLayout* column = view->standingNotices()->layout();
    EXPECT_LT(column->indexOf(shown("waiting")), column->indexOf(shown("keptAside"))) << "oldest first";
    EXPECT_EQ(view->layout()->indexOf(view->standingNotices()), view->layout()->indexOf(view->banner()) + 1)
        << "under the listener banner, above the tab";

    // The rows are looked up again after the switch, because a pointer to an earlier row may no
    // longer be valid.
    viewModel->setLanguage(ZembLanguage::tr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(shown("keptAside"), nullptr);
    EXPECT_EQ(shown("keptAside")->findChild<QLabel*>("standingNoticeText")->text(), "saklandı <b>x</b>");
    auto* dismiss = shown("keptAside")->findChild<QAbstractButton*>("dismissNotice");
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->text(), "Kapat");

    QTest::mouseClick(dismiss, Qt::LeftButton, Qt::NoModifier, dismiss->rect().center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown("keptAside"), nullptr);
    ASSERT_EQ(viewModel->notices().standing().size(), 1u);
    EXPECT_EQ(viewModel->notices().standing().front().id, "waiting");
    // A notice without a Dismiss button ends by its id from code. It was the last one, so the
    // whole area hides.
    viewModel->notices().clearStanding("waiting");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->standingNotices()->isVisible());
    // The language outlives this test, so it is put back for whatever runs next in the process.
    viewModel->setLanguage(ZembLanguage::en);
}

// Changes kept aside at the last end stand above the tab, each named, until the user
// applies or discards them by the notice's own buttons; either click ends the notice and the
// file. A kept change another program overtook meanwhile is not applied, and a notice the
// user closes says so.
TEST_F(StudioRootView, ChangesKeptAsideAreAppliedOrDiscardedByTheNoticesButtons) {
    struct Case {
        const char* button;
        bool applies;
    };
    // One round for each button, each with its own start from the same three states of the config.
    for (const Case& c : {Case{"applySetAside", true}, Case{"discardSetAside", false}}) {
        SCOPED_TRACE(c.button);
        // Ends the previous round's view model before start() builds the next one. In the first
        // round there is nothing to end.
        TearDown();
        ZembDNSConfig before;
        start([&](ZembDNSConfig& config) {
            before = config;
            ZembDNSConfig changed = config;
            changed.shieldEnabled = !config.shieldEnabled;
            changed.customBlocklist.push_back("kept.example");
            changed.localRewrites[1].targetIP = "10.0.0.4";
            ASSERT_TRUE(DNSConfigStore(harness.dataFolder())
                            .saveSetAside({.base = config, .changed = changed, .setAsideAt = {}}));
            config.localRewrites[1].targetIP = "10.0.0.3";  // another program's edit of the same rule
        });
        viewModel->setLanguage(ZembLanguage::tr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* row = view->standingNotices()->findChild<QWidget*>("configSetAside");
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(runEventsUntil([&] { return row->isVisible(); }));
        // The change that cannot be applied comes before the two that can.
        EXPECT_EQ(row->findChild<QLabel*>("standingNoticeText")->text().toStdString(),
                  "ZembDNS son kapanmadan önce yapılan değişiklikler o sırada kaydedilemedi ve config.json.unsaved "
                  "dosyasında saklanıyor: geçerli ayarlara uygulayın ya da atın.\n"
                  "Uygulanmadı: Yönlendirme a.test → 10.0.0.4; başka bir program yerine 10.0.0.3 ayarladı\n"
                  "kept.example engelleme listesi girdisi eklendi\n"
                  "Kalkan kapalı");
        EXPECT_EQ(row->findChild<QAbstractButton*>("dismissNotice"), nullptr) << "applied or discarded, not dismissed";
        auto* apply = row->findChild<QAbstractButton*>("applySetAside");
        auto* discard = row->findChild<QAbstractButton*>("discardSetAside");
        ASSERT_NE(apply, nullptr);
        ASSERT_NE(discard, nullptr);
        EXPECT_EQ(apply->text(), "Uygula");
        EXPECT_EQ(discard->text(), "At");
        auto* button = c.applies ? apply : discard;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view->standingNotices()->findChild<QWidget*>("configSetAside"), nullptr);
        EXPECT_FALSE(std::filesystem::exists(harness.dataFolder() / "config.json.unsaved"));
        // Read back from disk, so the checks show what was saved and not only what the view model
        // holds.
        const ZembDNSConfig onDisk = harness.readConfig();
        EXPECT_EQ(onDisk.shieldEnabled, c.applies ? !before.shieldEnabled : before.shieldEnabled);
        EXPECT_EQ(std::count(onDisk.customBlocklist.begin(), onDisk.customBlocklist.end(), "kept.example"),
                  c.applies ? 1 : 0);
        EXPECT_EQ(onDisk.localRewrites[1].targetIP, "10.0.0.3") << "the other program's edit stands";
        QWidget* overtaken = view->standingNotices()->findChild<QWidget*>("configSetAsideOvertaken");
        // Discarding gives up every kept change, so only applying leaves something to report.
        ASSERT_EQ(overtaken != nullptr, c.applies);
        if (overtaken) {
            ASSERT_TRUE(runEventsUntil([&] { return overtaken->isVisible(); }));
            EXPECT_EQ(overtaken->findChild<QLabel*>("standingNoticeText")->text().toStdString(),
                      "Uygulanmadı: Yönlendirme a.test → 10.0.0.4; başka bir program yerine 10.0.0.3 ayarladı");
            auto* close = overtaken->findChild<QAbstractButton*>("dismissNotice");
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(view->standingNotices()->findChild<QWidget*>("configSetAsideOvertaken"), nullptr);
        }
        viewModel->setLanguage(ZembLanguage::en);
    }
}

// The application's refresh of the remote lists rewrites their count, time and error: kept
// changes of those lists are still the user's to apply, the refresh is no change of anyone's,
// and what another program overtook is named first, however long the list.
TEST_F(StudioRootView, KeptChangesOfRemoteListsApplyOverTheirRefreshAndTheOvertakenComeFirst) {
    const std::string adsID = "0C000000-0000-4000-8000-000000000001";
    const std::string trackersID = "0C000000-0000-4000-8000-000000000002";
    const std::string malwareID = "0C000000-0000-4000-8000-000000000003";
    // Sets the three fields a refresh writes. The time is derived from the count, so records with
    // different counts differ in time too: 20 rules give 1'800'000'020 seconds.
    const auto downloaded = [](RemoteBlocklistSubscription& list, std::int64_t rules,
                               std::optional<std::string> error) {
        list.ruleCount = rules;
        list.lastUpdated = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000 + rules));
        list.lastError = std::move(error);
    };
    start([&](ZembDNSConfig& config) {
        config.remoteSubscriptions = {
            {.id = adsID, .name = "Ads", .urlString = "https://lists.example/ads.txt", .isEnabled = true},
            {.id = trackersID,
             .name = "Trackers",
             .urlString = "https://lists.example/t.txt",
             .isEnabled = true},
            {.id = malwareID,
             .name = "Malware",
             .urlString = "https://lists.example/m.txt",
             .isEnabled = true}};
        // The base holds a record for Ads alone; the other two lists have not been downloaded yet.
        downloaded(config.remoteSubscriptions[0], 10, std::nullopt);
        ZembDNSConfig changed = config;
        // The session's own refresh, then the user's changes.
        downloaded(changed.remoteSubscriptions[0], 20, std::nullopt);
        downloaded(changed.remoteSubscriptions[1], 30, std::nullopt);
        downloaded(changed.remoteSubscriptions[2], 40, "not found");  // refreshed, not changed
        // The first change that is the user's own; the lines above only imitate a refresh.
        changed.remoteSubscriptions[0].isEnabled = false;
        // Removes Trackers and moves Malware from index 2 to 1, so it has to follow the edits that
        // use the old positions.
        changed.remoteSubscriptions.erase(changed.remoteSubscriptions.begin() + 1);
        for (const char* line : {"k1.example", "k2.example", "k3.example", "k4.example", "k5.example"})
            changed.customBlocklist.push_back(line);
        changed.localRewrites[1].targetIP = "10.0.0.4";
        ASSERT_TRUE(DNSConfigStore(harness.dataFolder())
                        .saveSetAside({.base = config, .changed = changed, .setAsideAt = {}}));
        // Since then: the next start's refresh of both lists, and another program's edit.
        downloaded(config.remoteSubscriptions[0], 1234, "timed out");
        // Trackers on disk now differs from the base, yet its removal must still go through,
        // because only the refresh fields changed. The same holds for Ads, whose count is 10 in
        // the base, 20 in the kept changes and 1234 on disk.
        downloaded(config.remoteSubscriptions[1], 99, std::nullopt);
        config.localRewrites[1].targetIP = "10.0.0.3";
    });
    // Read after the start and before the click: the state that applying must keep except for the
    // user's own changes.
    const ZembDNSConfig refreshed = harness.readConfig();
    QWidget* row = view->standingNotices()->findChild<QWidget*>("configSetAside");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return row->isVisible(); }));
    const std::string notApplied =
        "Not applied: Rewrite a.test → 10.0.0.4; another program set 10.0.0.3 instead";
    // Eight changes in all: the overtaken rewrite, five blocklist entries, Ads switched off and
    // Trackers removed. The rewrite and four entries are named, which leaves k5.example and the
    // two list changes as the "3 more". Malware was only refreshed and is not counted.
    EXPECT_EQ(
        row->findChild<QLabel*>("standingNoticeText")->text().toStdString(),
        "Changes made before ZembDNS last ended could not be saved then and are kept in config.json.unsaved: "
        "apply them to the current settings, or discard them.\n" +
            notApplied +
            "\nBlocklist entry k1.example added\nBlocklist entry k2.example added\n"
            "Blocklist entry k3.example added\nBlocklist entry k4.example added\nand 3 more changes");

    auto* apply = row->findChild<QAbstractButton*>("applySetAside");
    ASSERT_NE(apply, nullptr);
    QTest::mouseClick(apply, Qt::LeftButton, Qt::NoModifier, apply->rect().center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(std::filesystem::exists(harness.dataFolder() / "config.json.unsaved"));
    const ZembDNSConfig onDisk = harness.readConfig();
    ASSERT_EQ(onDisk.remoteSubscriptions.size(), 2u) << "Trackers removed";
    // Starts from the record on disk and changes the switch alone, so the count of 1234 and the
    // "timed out" error have to survive, not the 20 from the kept changes.
    RemoteBlocklistSubscription expected = refreshed.remoteSubscriptions[0];
    expected.isEnabled = false;
    EXPECT_EQ(onDisk.remoteSubscriptions[0], expected) << "switched off; the last download's record stands";
    // Malware stands at index 1 once Trackers is gone. It must equal the copy on disk, so the kept
    // refresh with 40 rules and "not found" is not written over it.
    EXPECT_EQ(onDisk.remoteSubscriptions[1], refreshed.remoteSubscriptions[2]) << "no one changed Malware";
    // All five entries are applied, including the one the notice only counted.
    EXPECT_EQ(onDisk.customBlocklist.size(), refreshed.customBlocklist.size() + 5);
    EXPECT_EQ(onDisk.localRewrites[1].targetIP, "10.0.0.3");
    QWidget* overtaken = view->standingNotices()->findChild<QWidget*>("configSetAsideOvertaken");
    ASSERT_NE(overtaken, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return overtaken->isVisible(); }));
    EXPECT_EQ(overtaken->findChild<QLabel*>("standingNoticeText")->text().toStdString(), notApplied)
        << "the lists' refresh is no other program's change";
}
