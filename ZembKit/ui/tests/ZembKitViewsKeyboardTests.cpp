/*
 * Drives painted buttons, credits views and status views with the keyboard or with oversized
 * texts, and checks what they paint and how they are laid out. A small stage window holds a
 * control beside a line edit that can take the focus away, so the control can be grabbed with and
 * without it. The credits tests run a real account store against a fake gateway: a scripted reply
 * goes through a refresh into the widgets. Focus, refreshes and layout settle through the event
 * loop, which is why the tests wait or flush events before they look.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAICategoryPill.hpp"
#include "ZembKit/ui/AISettings/ZembAIQuickPickTile.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsHeaderPill.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWalletPopover.hpp"
#include "ZembKit/ui/Status/ZembOffloadProgressBanner.hpp"
#include "ZembKit/ui/Status/ZembStatusIconButton.hpp"
#include "ZembKit/ui/Status/ZembSuiteActionChip.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryGaugeCard.hpp"
#include "ZembKit/ui/Status/ZembVirtualMemoryHeaderPill.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/tests/support/ZembLayoutCheck.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembKitViewsKeyboardTests {

namespace {

using json = nlohmann::json;

// Registered while globals are initialised, so it is in place before the first test runs.
// googletest takes ownership and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Goes straight to the widget whether or not it has the focus, so a test that wants to prove
// keyboard reach checks the focus first. One call sends one event: a full keystroke takes a second
// call with KeyRelease.
void sendKey(QWidget& widget, int code, QEvent::Type type = QEvent::KeyPress) {
    QKeyEvent event(type, code, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A window with a line edit to park the focus on and the control under test.
class Stage {
public:
    // The control is handed to the window, which deletes it together with the stage, so callers
    // pass a fresh pointer and do not delete it. The window is shown and activated before the
    // wait, because a widget reports the focus only while its window is the active one.
    explicit Stage(QWidget* control) : control_(control) {
        auto* layout = new QVBoxLayout(&window_);
        park_ = new QLineEdit(&window_);
        layout->addWidget(park_);
        control->setParent(&window_);
        layout->addWidget(control);
        window_.resize(360, 240);
        window_.show();
        window_.activateWindow();
        zembWaitUntil([this] { return QApplication::activeWindow() == &window_; });
    }
    bool focus(QWidget& widget) {
        // The tab reason marks this as keyboard focus, as if the user had tabbed here and not
        // clicked.
        widget.setFocus(Qt::TabFocusReason);
        return zembWaitUntil([&widget] { return widget.hasFocus(); }, std::chrono::seconds(5));
    }
    bool park() { return focus(*park_); }
    // Grabs just the control, so the line edit's cursor and ring stay out of the comparison.
    QImage look() { return control_->grab().toImage(); }

private:
    // Owns the two widgets below through Qt's parent links, so their pointers need no delete.
    QWidget window_;
    QLineEdit* park_;
    QWidget* control_;
};

// A plain state without a disk pool: 11.4 of 16 GB in use, about 71 percent, and half of the swap.
// A test that needs more changes the copy it gets.
ZembVirtualMemorySummary memory() {
    ZembVirtualMemorySummary summary;
    summary.pressureLevel = "normal";
    summary.physicalTotalBytes = 16'000'000'000;
    summary.physicalUsedBytes = 11'400'000'000;
    summary.swapTotalBytes = 4'000'000'000;
    summary.swapUsedBytes = 2'000'000'000;
    return summary;
}

}  // namespace

// Every painted button of the kit's views: the focus ring, the disabled look, Return.
TEST(KitControls, FocusedAndDisabledButtonsPaintDifferentlyAndReturnActivatesThem) {
    installQtMainThreadPoster();
    const QColor accent = ZembGlassTokens::accentCyan();
    struct Row {
        const char* name;
        // Builds the button inside the loop, since the stage of that turn takes ownership and
        // deletes it when the turn ends.
        std::function<QAbstractButton*()> make;
    };
    const Row rows[] = {
        {"glass button", [] { return new ZembGlassButton(QStringLiteral("Refresh")); }},
        {"primary button", [] { return new ZembPrimaryButton(QStringLiteral("Save Key")); }},
        {"disclosure header",
         [] {
             auto* header = new ZembCreditsDisclosureButton(10.5, ZembGlassTokens::textSecondary(),
                                                            ZembTextStyle::systemFont(12, QFont::DemiBold),
                                                            ZembGlassTokens::textSecondary(), 7);
             header->setLabel(QStringLiteral("Advanced"));
             return header;
         }},
        {"category pill",
         [accent] {
             auto* pill = new ZembAICategoryPill(ZembAIModelFilterCategory::cloud, accent);
             // Starts unchosen, so the resting image shows the plain pill.
             pill->setTitleAndChosen(QStringLiteral("Cloud"), false);
             return pill;
         }},
        {"quick-pick tile",
         [accent] {
             auto* tile = new ZembAIQuickPickTile(accent);
             tile->setContent({QStringLiteral("Auto"), ZembAIChip::tinted(QStringLiteral("Recommended"), accent, 0.15),
                               QStringLiteral("Picks a model."), {}, false});
             return tile;
         }},
        {"provider tile",
         [] {
             auto* tile = new ZembAIProviderTile(ZembAIProvider::openAI, "key.fill");
             tile->setTexts(QStringLiteral("Own API Key"), QStringLiteral("OpenAI / Compatible"));
             return tile;
         }},
        {"icon button",
         [] { return new ZembStatusIconButton(QStringLiteral("xmark.circle.fill"), 12, ZembGlassTokens::textMuted()); }},
        {"suite action chip",
         [accent] {
             return new ZembSuiteActionChip(QStringLiteral("Smart Offload"), "bolt.fill", accent, false, QString(), false,
                                            ZembSuiteCommandKind::ramSmartOffload);
         }},
        {"memory pill", [] { return new ZembVirtualMemoryHeaderPill(memory(), ZembLanguage::en); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QAbstractButton* button = row.make();
        Stage stage(button);
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        // The focus is set from code further down, which would work without a tab stop too, so the
        // policy is checked on its own.
        ASSERT_NE(button->focusPolicy() & Qt::TabFocus, 0);

        ASSERT_TRUE(stage.park());
        // The reference for the comparisons below, taken with the focus parked so that no ring is
        // in it.
        const QImage resting = stage.look();
        ASSERT_TRUE(stage.focus(*button));
        EXPECT_NE(stage.look(), resting) << "the focus ring shows";

        sendKey(*button, Qt::Key_Return);
        // Press and release together make one click, so the release must not count again. The
        // Enter below is sent as a press alone and still counts, which shows that the press does
        // the work.
        sendKey(*button, Qt::Key_Return, QEvent::KeyRelease);
        EXPECT_EQ(clicks, 1) << "Return activates the focused button";
        sendKey(*button, Qt::Key_Enter);
        EXPECT_EQ(clicks, 2);

        ASSERT_TRUE(stage.park());
        // Equal images show two things: the ring is gone, and two activations left no lasting mark
        // on the button.
        EXPECT_EQ(stage.look(), resting) << "the ring goes with the focus";
        // Disabled while the focus is parked, so the changed image comes from the disabled look
        // and not from a lost ring.
        button->setEnabled(false);
        EXPECT_NE(stage.look(), resting) << "a disabled button looks disabled";
        sendKey(*button, Qt::Key_Return);
        // Qt discards keys for a disabled widget, so the count stays at 2 although the event was
        // sent to it directly.
        EXPECT_EQ(clicks, 2) << "a disabled button takes no key";
    }
}

// Negative zero compares equal to zero but prints with a minus sign, so a test such as value < 0
// does not catch it. The formatter and the budget block both have to show a bare 0.
TEST(KitControls, NegativeZeroCreditsReadZero) {
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        EXPECT_EQ(ZembCreditsUIFormatter::formatCredits(-0.0, language), "0");
        EXPECT_EQ(ZembCreditsUIFormatter::formatCredits(0.0, language), "0");
    }
    ZembAppBudgetStatus budget;
    budget.spentTodayCredits = -0.0;
    budget.spentMonthCredits = -0.0;
    ZembAppBudgetSummaryBlock block(QStringLiteral("Foo"), budget, {}, ZembLanguage::en);
    // Looked up by object name, so renaming the label breaks this test. The budget sets no limit,
    // hence the second half of the expected text.
    auto* today = block.findChild<QLabel*>(QStringLiteral("todayValue"));
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->text(), QStringLiteral("0 cr · No cap"));
}

namespace {

// The credits views over a real store fed by the fake gateway.
class CreditsViewsKeyboard : public ::testing::Test {
protected:
    // Certificate, language, application name and URL handler are process-wide, so they are set
    // before a test builds its views or starts a refresh.
    void SetUp() override {
        installQtMainThreadPoster();
        ::setenv("SSL_CERT_FILE", gateway_.caCertificate().c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        ZembBundle::setMain({"ruv.idazezodu.credits-keyboard-tests", "Foo"});
        // Reports success without opening anything, so following a link starts no browser during a
        // test.
        ZembURLOpener::installHandler([](const std::string&) { return true; });
        // A well-formed model list with no providers and no aliases, enough for a refresh to get
        // an answer.
        gateway_.setScript({{"GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()},
                                                              {"aliases", json::array()}}}}}});
    }
    void TearDown() override {
        // Pending work is cancelled and a running refresh waited for while the gateway and the
        // temporary home still exist, as the members are destroyed only after TearDown.
        store_->cancelPendingSignIn();
        zembWaitUntil([this] { return !store_->isRefreshing().get(); });
        ZembURLOpener::installHandler(nullptr);
        // One test puts in a hostile application name, so the short one is restored for whatever
        // runs next.
        ZembBundle::setMain({"ruv.idazezodu.credits-keyboard-tests", "Foo"});
        ::unsetenv("SSL_CERT_FILE");
        zembFlushEvents();
    }
    // Blocks until the store's completion callback has fired, then flushes events so that widgets
    // can take in the change.
    void refresh() {
        ASSERT_TRUE(zembWaitForCallback([this](auto done) { store_->refresh(done); }));
        zembFlushEvents();
    }
    // The token and the scripted reply have to be in place before the refresh that uses them. The
    // closing check names the store's last error, since a failed sign-in would leave the caller
    // examining a signed-out view.
    void signInHostile(const std::string& appName) {
        ASSERT_TRUE(manager_.saveToken("tok"));
        gateway_.setReply("GET /v1/me", {{"json", zembHostileCreditsProfile(appName)}});
        refresh();
        ASSERT_TRUE(store_->isSignedIn().get()) << store_->lastError().get().value_or("");
    }

    // Declaration order is construction order here: the manager takes its path from the home and
    // its address from the gateway, and the store is made from the manager. Destruction runs the
    // other way round, so keep the order.
    ZembTemporaryHome home_;
    ZembTestFakeGateway gateway_;
    ZembCreditsAccountManager manager_{home_.path() / ".local/share/Zembrakor", std::nullopt, gateway_.baseURL()};
    std::shared_ptr<ZembCreditsAccountStore> store_ = ZembCreditsAccountStore::make(manager_);
    QColor accent_ = ZembGlassTokens::accentCyan();
};

}  // namespace

TEST_F(CreditsViewsKeyboard, ThePillAndThePopoversRefreshShowFocusAndTakeReturn) {
    auto* pill = new ZembCreditsHeaderPill(*store_, accent_, ZembLanguage::en);
    Stage stage(pill);
    ASSERT_TRUE(stage.park());
    const QImage resting = stage.look();
    ASSERT_TRUE(stage.focus(*pill));
    EXPECT_NE(stage.look(), resting);
    sendKey(*pill, Qt::Key_Return);
    // popover() may be null until the pill has opened it, so null is tested before visibility.
    ASSERT_TRUE(zembWaitUntil([pill] { return pill->popover() && pill->popover()->isVisible(); }));
    ZembCreditsWalletPopover* popover = pill->popover();

    auto* refresh = popover->findChild<QAbstractButton*>(QStringLiteral("headerRefresh"));
    ASSERT_NE(refresh, nullptr);
    // A refresh under way could change the button's look, so it has to end before the quiet image
    // is taken. Otherwise the difference below might not come from the focus.
    ASSERT_TRUE(zembWaitUntil([this] { return !store_->isRefreshing().get(); }));
    zembFlushEvents();
    // The stage's window was the active one until now, and the button can report the focus only in
    // an active window.
    popover->activateWindow();
    const QImage quiet = refresh->grab().toImage();
    refresh->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(zembWaitUntil([refresh] { return refresh->hasFocus(); }));
    EXPECT_NE(refresh->grab().toImage(), quiet);
    int refreshes = 0;
    QObject::connect(refresh, &QAbstractButton::clicked, [&refreshes] { ++refreshes; });
    sendKey(*refresh, Qt::Key_Return);
    EXPECT_EQ(refreshes, 1);
    popover->close();
}

TEST_F(CreditsViewsKeyboard, ThePopoversTabOrderReadsTopDown) {
    ZembCreditsWalletPopover popover(*store_, accent_, ZembLanguage::en);
    popover.show();
    zembFlushEvents();
    // Signed out: the sign-in block (made when its section came on screen) before the links.
    std::vector<QWidget*> chain;
    QWidget* next = &popover;
    // The focus chain is a ring, so coming back to the popover ends the walk. The limit of 500
    // steps keeps a chain that never returns from hanging the test.
    for (int step = 0; step < 500; ++step) {
        next = next->nextInFocusChain();
        if (next == &popover)
            break;
        // The chain also holds hidden, disabled and unfocusable widgets; this keeps the ones Tab
        // would stop at.
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(&popover) && next->isEnabled())
            chain.push_back(next);
    }
    ASSERT_GE(chain.size(), 4u) << "refresh, the sign-in block's controls and the two links";
    for (std::size_t index = 1; index < chain.size(); ++index) {
        // Positions are mapped into the popover, because widgets with different parents have no
        // common coordinates otherwise.
        const QRect previous(chain[index - 1]->mapTo(&popover, QPoint(0, 0)), chain[index - 1]->size());
        const QRect now(chain[index]->mapTo(&popover, QPoint(0, 0)), chain[index]->size());
        // Two widgets share a line when their vertical spans overlap. Spans 10 to 29 and 15 to 34
        // do, so the second has to start further right. Spans 10 to 29 and 40 to 59 do not, so the
        // second has to start lower.
        const bool sameLine = now.top() < previous.bottom() && previous.top() < now.bottom();
        EXPECT_TRUE(sameLine ? now.left() > previous.left() : now.top() > previous.top())
            << zembPartName(*chain[index - 1]) << " then " << zembPartName(*chain[index]);
    }
}

TEST_F(CreditsViewsKeyboard, HostileTextsKeepThePopoverAndTheSummaryWhole) {
    const std::string appName = zembHostileWord(500);
    // The bundle and the profile get the same name, so the running application and the one in the
    // profile agree.
    ZembBundle::setMain({"ruv.idazezodu.credits-keyboard-tests", appName});
    signInHostile(appName);
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        // Shown as the pill shows it: a window of its own, as tall as what it holds.
        ZembCreditsWalletPopover popover(*store_, accent_, language);
        popover.show();
        zembFlushEvents();
        // The first flush lets the content settle, then the popover takes the height that content
        // asks for and settles again. The grab below makes it paint before the layout is examined.
        popover.resize(popover.sizeHint());
        zembFlushEvents();
        popover.grab();
        // Long content may add height to the panel but no width.
        EXPECT_EQ(popover.width(), ZembCreditsWalletPopover::panelWidth);
        for (const std::string& problem : zembLayoutProblems(popover))
            ADD_FAILURE() << problem;
        // The balance stays whole or its whole figure is in the tooltip.
        auto* credits = popover.findChild<ZembElidingLabel*>(QStringLiteral("credits"));
        ASSERT_NE(credits, nullptr);
        // The grouping mark follows the language, a comma in English and a dot in Turkish.
        // startsWith leaves open what comes after the figure.
        EXPECT_TRUE(credits->text().startsWith(language == ZembLanguage::en ? QStringLiteral("1,000,000,000,000,000")
                                                                             : QStringLiteral("1.000.000.000.000.000")));
        EXPECT_LT(credits->shownFont().pointSizeF(), credits->font().pointSizeF()) << "smaller type first";

        // The summary alone at its narrowest host (the popover's inner width).
        ZembAppBudgetSummaryBlock summary(QString::fromStdString(appName), store_->currentAppBudget(),
                                          store_->budgetWarnings(), language);
        const int width = ZembCreditsWalletPopover::panelWidth - 2 * ZembCreditsWalletPopover::padding;
        // heightForWidth gives -1 for a widget whose height does not depend on its width, hence
        // the fallback to the size hint.
        summary.resize(width, summary.heightForWidth(width) > 0 ? summary.heightForWidth(width) : summary.sizeHint().height());
        summary.show();
        zembFlushEvents();
        summary.grab();
        // A larger minimum would push the host wider than the room it has.
        EXPECT_LE(summary.minimumSizeHint().width(), width);
        for (const std::string& problem : zembLayoutProblems(summary))
            ADD_FAILURE() << problem;
        auto* month = summary.findChild<QLabel*>(QStringLiteral("monthValue"));
        ASSERT_NE(month, nullptr);
        EXPECT_TRUE(month->text().startsWith(QStringLiteral("0 "))) << month->text().toStdString();
    }
}

TEST(StatusViewsLayout, LongTextsWrapOrElideWithTheirTooltipAtTheNarrowestWidths) {
    installQtMainThreadPoster();
    VidoREVOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = 3;
    progress.totalSteps = 4;
    progress.fractionCompleted = 0.38;
    // Both languages get the same long text, so the Turkish pass is as hard on the layout as the
    // English one.
    progress.phaseTitleEN = progress.phaseTitleTR = zembHostileWord(300);
    progress.detailEN = progress.detailTR = "Moving idle pages " + zembHostileMarkup + " of " + zembHostileWord(200) + " to the swap file";
    // 1.2 of 4 GB is 30 percent while the fraction above says 38: the two are separate inputs and
    // need not agree.
    progress.allocatedBytes = 1'200'000'000;
    progress.targetBytes = 4'000'000'000;
    // Starts from the plain state and adds one disk pool with a long name, which the first gauge
    // card has to fit into 400 points.
    ZembVirtualMemorySummary summary = memory();
    summary.diskPoolNames = {zembHostileWord(200)};
    summary.activeDiskPoolCount = 1;
    summary.diskPoolVirtualBytes = 64'000'000'000;
    struct Row {
        const char* name;
        std::function<QWidget*(ZembLanguage)> make;
        // The width the widget is given and also the most its minimum size may ask for.
        int width;
    };
    const Row rows[] = {
        {"compact banner", [&](ZembLanguage language) { return new ZembOffloadProgressBanner(progress, language, true); },
         320},
        {"regular banner", [&](ZembLanguage language) { return new ZembOffloadProgressBanner(progress, language, false); },
         400},
        {"gauge card",
         [&](ZembLanguage language) {
             return new ZembVirtualMemoryGaugeCard(summary, language, ZembGlassTokens::accentCyan(), ZembSuiteApp::zembDNS,
                                                   {});
         },
         400},
        {"gauge card at the gallery's width",
         [&](ZembLanguage language) {
             // Takes the plain memory() and not the summary with the long pool name, because at
             // this width the texts must not be shortened.
             return new ZembVirtualMemoryGaugeCard(memory(), language, ZembGlassTokens::accentCyan(),
                                                   ZembSuiteApp::zembDNS, {});
         },
         760},
    };
    for (const Row& row : rows) {
        for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
            SCOPED_TRACE(std::string(row.name) + " " + std::string(language.rawValue()));
            // The widget has no parent, so the test has to own it and delete it.
            std::unique_ptr<QWidget> widget(row.make(language));
            // The width is fixed first and the height follows from it, so wrapped text gets the
            // lines it needs at that width.
            widget->resize(row.width, widget->hasHeightForWidth() ? widget->heightForWidth(row.width)
                                                                  : widget->sizeHint().height());
            widget->show();
            zembFlushEvents();
            widget->grab();
            EXPECT_LE(widget->minimumSizeHint().width(), row.width);
            for (const std::string& problem : zembLayoutProblems(*widget))
                ADD_FAILURE() << problem;
            // Holds for the last row alone. At 320 and 400 a shortened text is accepted as long as
            // the layout check finds no problem.
            if (row.width == 760) {
                // Two gauges side by side: the title is whole.
                for (ZembStatusText* text : widget->findChildren<ZembStatusText*>())
                    EXPECT_FALSE(text->isVisibleTo(widget.get()) && text->isElided(text->width()))
                        << text->text().toStdString();
            }
        }
    }
}

}  // namespace ZembKitViewsKeyboardTests
