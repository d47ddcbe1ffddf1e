/*
 * Tests the credits pill and its wallet popover against an account store that talks to a scripted
 * test gateway. A test sets the reply to the profile request, saves a token and refreshes the
 * store; the widgets follow that store, and the test reads their texts, colours and visibility,
 * mostly by object name. The language, the URL handler and the certificate variable are
 * process-wide, so the fixture sets them before a test and resets them after it. Widget updates
 * may arrive through the Qt event loop, so events are flushed, or a condition is waited for,
 * before the checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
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
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsHeaderPill.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStatusDot.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWalletPopover.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembCreditsWalletTests {

namespace {

using json = nlohmann::json;

// The variable exists only so that its initialiser runs before main() and registers the
// environment in time for RUN_ALL_TESTS. GoogleTest takes ownership of the pointer, so nothing
// here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Scales the alpha the colour already has instead of replacing it: a colour with alpha 0.8 at
// opacity 0.5 ends at 0.4. A translucent token therefore stays proportionally translucent.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// Gives each test its own home, gateway, account manager and store, so no token or recorded URL
// carries over. The profile reply is left out of the common script because it is what the tests
// vary.
class CreditsWallet : public ::testing::Test {
protected:
    void SetUp() override {
        installQtMainThreadPoster();
        ::setenv("SSL_CERT_FILE", gateway_.caCertificate().c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        ZembBundle::setMain({"ruv.idazezodu.credits-wallet-tests", "Foo"});
        // The handler captures this fixture, so it must be removed in TearDown() before the
        // fixture dies. Returning true reports the URL as opened, and the test reads it from
        // opened_.
        ZembURLOpener::installHandler([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        gateway_.setScript({{"GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()},
                                                              {"aliases", json::array()}}}}},
                            {"POST /v1/logout", {{"json", json::object()}}}});
    }
    // Ends pending work before the members are destroyed. Releasing "me" also covers a test that
    // stopped at a failed assertion before its own release, and the final flush delivers queued
    // events while the store still exists.
    void TearDown() override {
        store_->cancelPendingSignIn();
        gateway_.release("me");
        ZembURLOpener::installHandler(nullptr);
        ZembLanguage::setCurrent(ZembLanguage::en);
        ::unsetenv("SSL_CERT_FILE");
        zembFlushEvents();
    }
    // The callback marks the end of the refresh, and the flush then lets queued widget updates
    // run. ASSERT_TRUE returns only from this helper, so after a failure the calling test goes on.
    void refresh() {
        ASSERT_TRUE(zembWaitForCallback([this](auto done) { store_->refresh(done); }));
        zembFlushEvents();
    }
    // The token and the reply must both be in place before the refresh, which uses them. It can be
    // called again with another profile on the same store, which is how tests change the account
    // under a live widget.
    void signIn(const json& profile) {
        ASSERT_TRUE(manager_.saveToken("tok"));
        gateway_.setReply("GET /v1/me", {{"json", profile}});
        refresh();
        ASSERT_TRUE(store_->isSignedIn().get()) << store_->lastError().get().value_or("");
    }
    static json warning(const char* severity, const char* message) {
        return {{"kind", "k"}, {"severity", severity}, {"message", message}};
    }
    // Returns null after recording a failure, because ASSERT macros cannot be used in a function
    // that returns a value. Callers that dereference the result rely on the widget being there.
    template <class T = QWidget>
    static T* find(const QWidget& parent, const char* name) {
        T* found = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Looks for a button first and only then for a label, so one helper reads both kinds. The
    // first lookup is silent; a name that matches neither fails inside find() and yields an empty
    // string.
    static QString text(const QWidget& parent, const char* name) {
        if (auto* button = parent.findChild<QAbstractButton*>(QString::fromLatin1(name)))
            return button->text();
        QLabel* label = find<QLabel>(parent, name);
        return label ? label->text() : QString();
    }
    // Uses isVisibleTo() rather than isVisible(), so a section counts as shown even if the popover
    // itself was never put on screen. Only hiding between the widget and the parent matters.
    static bool shown(const QWidget& parent, const char* name) {
        QWidget* widget = find(parent, name);
        return widget && widget->isVisibleTo(&parent);
    }

    // Declaration order matters here: members are initialised from top to bottom, manager_ needs
    // the path of home_ and the URL of gateway_, and store_ needs manager_. Destruction runs the
    // other way round.
    ZembTemporaryHome home_;
    ZembTestFakeGateway gateway_;
    ZembCreditsAccountManager manager_{home_.path() / ".local/share/Zembrakor", std::nullopt, gateway_.baseURL()};
    std::shared_ptr<ZembCreditsAccountStore> store_ = ZembCreditsAccountStore::make(manager_);
    QColor accent_ = QColor::fromRgb(0x38, 0xE8, 0xFF);
    std::vector<std::string> opened_;
};

TEST_F(CreditsWallet, PillStates) {
    // Without a language of its own the pill uses the current one, here English. The second pill
    // is given Turkish and shows it although the current language stays English.
    ZembCreditsHeaderPill pill(*store_, accent_, std::nullopt);
    EXPECT_EQ(pill.labelText(), QStringLiteral("Credits"));
    EXPECT_EQ(pill.dotColour(), ZembGlassTokens::textMuted());
    EXPECT_EQ(pill.borderColour(), ZembGlassTokens::borderSubtle());
    EXPECT_FALSE(pill.isTriangleShown());
    EXPECT_EQ(pill.tooltipText(), QStringLiteral("Connect your portal.zembrakor.example shared credits wallet"));
    ZembCreditsHeaderPill turkish(*store_, accent_, ZembLanguage::tr);
    EXPECT_EQ(turkish.labelText(), QStringLiteral("Kredi"));
    EXPECT_EQ(turkish.tooltipText(), QStringLiteral("portal.zembrakor.example ortak kredi cüzdanınızı bağlayın"));

    struct Case {
        const char* name;
        json profile;
        QString label;
        QString tooltip;
        QColor dot;
        QColor border;
        // Empty means that no triangle may be shown; otherwise it holds the colour the triangle
        // must have.
        std::optional<QColor> triangle;
    };
    // Of the three messages only the first may reach the tooltip. It holds markup, so the escaping
    // of the tooltip is exercised as well.
    const json three = json::array({warning("warning", "<b>x</b>"), warning("warning", "two"), warning("info", "3")});
    // Labels are micros divided by the unit: 1250000 / 1000 gives 1,250. A unit of 0 must not
    // divide by zero and gives the same label as a unit of 1. An empty e-mail is kept as it is,
    // leaving "0 cr · ", while a missing one is replaced by the portal's name.
    const Case cases[] = {
        {"healthy", {{"available_micros", 1250000}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}},
         "1,250 cr", "1,250 cr · a@b.example", ZembGlassTokens::success(), ZembGlassTokens::borderSubtle(), std::nullopt},
        {"three warnings",
         {{"available_micros", 1250000}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}, {"budget_warnings", three}},
         "1,250 cr", "1,250 cr · a@b.example — <b>x</b>", ZembGlassTokens::warning(),
         withOpacity(ZembGlassTokens::warning(), 0.55), ZembGlassTokens::warning()},
        {"critical", {{"available_micros", 0}, {"credit_unit_micros", 1000}, {"email", ""}}, "0 cr", "0 cr · ",
         ZembGlassTokens::danger(), withOpacity(ZembGlassTokens::danger(), 0.65), ZembGlassTokens::danger()},
        {"no e-mail, unit 1", {{"available_micros", 1250}, {"credit_unit_micros", 1}}, "1,250 cr",
         "1,250 cr · portal.zembrakor.example", ZembGlassTokens::success(), ZembGlassTokens::borderSubtle(),
         std::nullopt},
        {"unit 0", {{"available_micros", 1250}, {"credit_unit_micros", 0}}, "1,250 cr",
         "1,250 cr · portal.zembrakor.example", ZembGlassTokens::success(), ZembGlassTokens::borderSubtle(),
         std::nullopt},
    };
    // One pill lives through all the cases, so each also checks that the previous look is cleared:
    // the triangle of "critical" has to be gone in the case after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.profile);
        EXPECT_EQ(pill.labelText(), c.label);
        EXPECT_EQ(pill.text(), c.label);
        EXPECT_EQ(pill.tooltipText(), c.tooltip);
        // QToolTip renders markup: the tooltip is set escaped.
        EXPECT_EQ(pill.toolTip(), zembPlainToolTip(c.tooltip));
        EXPECT_EQ(pill.dotColour(), c.dot);
        EXPECT_EQ(pill.borderColour(), c.border);
        EXPECT_EQ(pill.isTriangleShown(), c.triangle.has_value());
        if (c.triangle)
            EXPECT_EQ(pill.triangleColour(), *c.triangle);
    }
    EXPECT_TRUE(pill.toolTip().contains(QStringLiteral("&lt;b&gt;")) ||
                !pill.tooltipText().contains(QStringLiteral("<b>")));

    // Signed in without a profile: as signed out.
    gateway_.setReply("GET /v1/me", {{"status", 401}});
    // Nothing signs out here: the 401 reply alone has to bring the pill back to its neutral label
    // and remove any triangle.
    refresh();
    EXPECT_EQ(pill.labelText(), QStringLiteral("Credits"));
    EXPECT_FALSE(pill.isTriangleShown());
}

TEST_F(CreditsWallet, PillOpensAndClosesThePopoverAndFollowsTheLanguage) {
    signIn({{"available_micros", 1250000}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}});
    QWidget window;
    // Owned by the window through the parent argument, so it is not deleted here.
    auto* pill = new ZembCreditsHeaderPill(*store_, accent_, std::nullopt, &window);
    pill->move(10, 10);
    pill->resize(pill->sizeHint());
    window.resize(300, 80);
    window.show();
    zembTestClick(*pill);
    ASSERT_TRUE(pill->isPopoverPresented());
    ZembCreditsWalletPopover* popover = pill->popover();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // With this attribute Qt does not replay the mouse press that closes a popup to the widget
    // below it. Otherwise a press on the pill could close the popover and open it again at once.
    EXPECT_TRUE(popover->testAttribute(Qt::WA_NoMouseReplay));
    // Compared in global coordinates, because a popup is a window of its own: it must start at or
    // below the lower edge of the pill.
    EXPECT_GE(popover->geometry().top(), pill->mapToGlobal(QPoint(0, pill->height())).y());
    EXPECT_EQ(text(*popover, "title"), QStringLiteral("Zembrakor Credits"));

    ZembLanguage::setCurrent(ZembLanguage::tr);
    // The pill was built without a language, so it follows the switch, and so does the popover
    // that is already open. Turkish groups thousands with a point, hence "1.250 kr".
    ASSERT_TRUE(zembWaitUntil([&] { return pill->labelText() == QStringLiteral("1.250 kr"); }));
    EXPECT_EQ(text(*popover, "title"), QStringLiteral("Zembrakor Kredisi"));
    EXPECT_TRUE(pill->isPopoverPresented());

    zembTestClick(*pill);
    ASSERT_TRUE(zembWaitUntil([&] { return !pill->isPopoverPresented(); }));
}

TEST_F(CreditsWallet, PopoverConnected) {
    // 12345678 micros / 1000 is 12345.678, shown rounded as 12,346 credits; / 1000000 it is 12.35
    // dollars. The held 2000000 become 2,000, and 40 of 50 spent today is 80%. There are no
    // budget_warnings, yet the status dot must have the warning colour.
    signIn({{"available_micros", 12345678}, {"held_micros", 2000000}, {"credit_unit_micros", 1000},
            {"email", "a@b.example"},
            {"current_app_budget", {{"app", "Foo"}, {"daily_limit_credits", 50}, {"spent_today_credits", 40}}}});
    ZembCreditsWalletPopover popover(*store_, accent_, std::nullopt);
    popover.adjustSize();
    // grab() lays out and renders the panel without showing it, so the width is checked off
    // screen.
    EXPECT_EQ(popover.grab().width(), ZembCreditsWalletPopover::panelWidth);
    EXPECT_TRUE(shown(popover, "connectedSection"));
    EXPECT_FALSE(shown(popover, "disconnectedSection"));
    EXPECT_EQ(text(popover, "credits"), QStringLiteral("12,346 cr"));
    EXPECT_EQ(text(popover, "dollars"), QStringLiteral("≈ $12.35"));
    EXPECT_EQ(text(popover, "email"), QStringLiteral("a@b.example"));
    EXPECT_EQ(text(popover, "held"), QStringLiteral("· Held: 2,000"));
    EXPECT_EQ(find<ZembCreditsStatusDot>(popover, "statusDot")->colour(), ZembGlassTokens::warning());
    EXPECT_EQ(text(popover, "todayValue"), QStringLiteral("40 / 50 cr (80%)"));
    EXPECT_TRUE(shown(popover, "switchAccount"));
    EXPECT_FALSE(shown(popover, "errorBanner"));
    auto* topUp = popover.findChild<ZembPrimaryButton*>(QStringLiteral("topUp"));
    ASSERT_NE(topUp, nullptr);
    EXPECT_EQ(topUp->text(), QStringLiteral("Top Up ↗"));
    zembTestClick(*topUp);
    EXPECT_EQ(opened_, std::vector<std::string>{"https://portal.zembrakor.example/en/credits"});

    // A second popover on the same store with a fixed language. Only the credit figures change
    // their grouping mark; the dollar amount keeps its decimal point.
    ZembCreditsWalletPopover turkish(*store_, accent_, ZembLanguage::tr);
    EXPECT_EQ(text(turkish, "title"), QStringLiteral("Zembrakor Kredisi"));
    EXPECT_EQ(text(turkish, "credits"), QStringLiteral("12.346 kr"));
    EXPECT_EQ(text(turkish, "dollars"), QStringLiteral("≈ $12.35"));
    EXPECT_EQ(text(turkish, "held"), QStringLiteral("· Bloke: 2.000"));
    EXPECT_EQ(turkish.findChild<ZembPrimaryButton*>(QStringLiteral("topUp"))->text(), QStringLiteral("Kredi Yükle ↗"));
    EXPECT_EQ(text(turkish, "manageInPortal"), QStringLiteral("Portalda Yönet ↗"));
    EXPECT_EQ(text(turkish, "refresh"), QStringLiteral("Yenile"));
    EXPECT_EQ(text(turkish, "signOut"), QStringLiteral("Çıkış"));
    zembTestClick(*turkish.findChild<ZembPrimaryButton*>(QStringLiteral("topUp")));
    // The English link is still the first entry of opened_, so only the last one is compared.
    EXPECT_EQ(opened_.back(), "https://portal.zembrakor.example/kredi");

    // The popover built earlier must follow the new profile: a negative balance shows as zero, and
    // the e-mail and held rows disappear when the profile lacks them.
    signIn({{"available_micros", -5}, {"credit_unit_micros", 1000}});
    EXPECT_EQ(text(popover, "credits"), QStringLiteral("0 cr"));
    EXPECT_EQ(text(popover, "dollars"), QStringLiteral("≈ $0.00"));
    EXPECT_FALSE(shown(popover, "email"));
    EXPECT_FALSE(shown(popover, "held"));
}

TEST_F(CreditsWallet, PopoverWithoutAnAccountAndTheErrorBanner) {
    ZembCreditsWalletPopover popover(*store_, accent_, std::nullopt);
    popover.show();
    // Shown, it asked for the first refresh of the account.
    ASSERT_TRUE(zembWaitUntil([this] { return store_->lastSyncedAt().get().has_value(); }));
    zembFlushEvents();
    EXPECT_FALSE(shown(popover, "connectedSection"));
    EXPECT_TRUE(shown(popover, "disconnectedSection"));
    EXPECT_TRUE(text(popover, "explanation").startsWith(QStringLiteral("Connect your portal.zembrakor.example account")));
    EXPECT_TRUE(shown(popover, "browserSignIn"));
    QWidget* links = find(popover, "links");
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->findChildren<ZembGlassButton*>().size(), 2);
    EXPECT_TRUE(links->findChildren<ZembPrimaryButton*>().isEmpty());
    EXPECT_FALSE(shown(popover, "errorBanner"));

    // A long error wraps inside the panel and is never cut.
    gateway_.setReply("GET /v1/me", {{"status", 500}, {"body", std::string(500, 'e')}});
    // Done by hand instead of with signIn(), which would replace the 500 reply with a profile and
    // expects the sign-in to succeed.
    ASSERT_TRUE(manager_.saveToken("tok"));
    refresh();
    // Lets the panel take its new size with the banner in it before the geometry is measured.
    popover.adjustSize();
    ASSERT_TRUE(shown(popover, "errorBanner"));
    auto* error = find<ZembCreditsWrappingText>(popover, "errorText");
    EXPECT_EQ(error->text().size(), 510);  // "HTTP 500: " and the body, whole
    EXPECT_LE(error->mapTo(&popover, QPoint(error->width(), 0)).x(), ZembCreditsWalletPopover::panelWidth);
    // Wrapped over lines, all of them inside its height.
    EXPECT_GT(error->lineCount(), 3);
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    EXPECT_EQ(popover.width(), ZembCreditsWalletPopover::panelWidth);
}

TEST_F(CreditsWallet, PopoverWhileRefreshingAndSignOut) {
    signIn({{"available_micros", 5000}, {"credit_unit_micros", 1000}});
    ZembCreditsWalletPopover popover(*store_, accent_, std::nullopt);
    // "hold" keeps this reply back until release("me"), so the refreshing state lasts long enough
    // to be checked.
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5000}}}, {"hold", "me"}});
    zembTestClick(*find<QAbstractButton>(popover, "refresh"));
    ASSERT_TRUE(zembWaitUntil([&] { return shown(popover, "headerSpinner"); }));
    EXPECT_FALSE(find(popover, "headerRefresh")->isEnabled());
    EXPECT_FALSE(find(popover, "refresh")->isEnabled());
    // A running refresh blocks only the two refresh buttons; the user can still top up, manage the
    // account or sign out.
    for (const char* name : {"topUp", "manageInPortal", "signOut"})
        EXPECT_TRUE(popover.findChild<QAbstractButton*>(QString::fromLatin1(name))->isEnabled()) << name;
    gateway_.release("me");
    ASSERT_TRUE(zembWaitUntil([&] { return !store_->isRefreshing().get(); }));
    zembFlushEvents();
    EXPECT_TRUE(find(popover, "refresh")->isEnabled());

    zembTestClick(*find<QAbstractButton>(popover, "signOut"));
    ASSERT_TRUE(zembWaitUntil([&] { return shown(popover, "disconnectedSection"); }));
    bool loggedOut = false;
    // Searches all recorded requests, since the logout comes after several others and its position
    // is not fixed.
    for (const json& request : gateway_.requests())
        loggedOut |= request["method"] == "POST" && request["path"] == "/v1/logout";
    EXPECT_TRUE(loggedOut);
}

}  // namespace

}  // namespace ZembCreditsWalletTests
