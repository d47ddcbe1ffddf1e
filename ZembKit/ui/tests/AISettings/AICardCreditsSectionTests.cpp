/*
 * Tests the account section of the AI settings card, from the signed-out invitation through
 * balance, budget and portal links to sign-out. The flow runs through a scripted gateway: a test
 * sets the reply to GET /v1/me, refreshes the credits store, and reads what the card shows from
 * the widgets by object name. The store belongs to the fixture and outlives a single card, so a
 * test can sign in first and build several cards over the same account. The token and the reply
 * have to be in place before the refresh that uses them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <clocale>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardCreditsSection.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStatusDot.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/tests/AISettings/AICardSectionTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

namespace {

using json = nlohmann::json;

class AICardCreditsSection : public AICardSectionTest {
protected:
    void TearDown() override {
        // A pending sign-in and a held reply are both ended before the base fixture is torn down.
        // This also covers a test that stops at a failed ASSERT between holding a reply and
        // releasing it.
        creditsStore_->cancelPendingSignIn();
        gateway_.release("me");
        AICardSectionTest::TearDown();
    }
    QWidget& section() override { return card_->creditsSection(); }
    // Runs one refresh to its end, whether it succeeds or fails: the callback reports completion
    // only, so callers check the store or the widgets for the outcome. It has to return void,
    // because ASSERT_TRUE leaves the function with a plain return.
    void refreshAccount() {
        bool done = false;
        creditsStore_->refresh([&done] { done = true; });
        ASSERT_TRUE(zembWaitUntil([&done] { return done; }));
        zembFlushEvents();
    }
    // Signing in here means saving a token and letting a refresh fetch the profile; no browser
    // takes part. Calling it again replaces the reply, so the tests also use it to change the
    // profile of an account already signed in. On failure the store's last error is printed with
    // the assertion.
    void signIn(const json& profile) {
        ASSERT_TRUE(manager_.saveToken("tok"));
        gateway_.setReply("GET /v1/me", {{"json", profile}});
        refreshAccount();
        ASSERT_TRUE(creditsStore_->isSignedIn().get()) << creditsStore_->lastError().get().value_or("");
    }
    QColor dot() { return find<ZembCreditsStatusDot>("statusDot")->colour(); }
    // Puts a new card in card_, so widget pointers taken from an earlier card must not be used
    // after this call. The event flush lets work queued by rendering and showing finish before
    // anything is read.
    ZembAIUnifiedSettingsCard& shownCard(std::optional<ZembLanguage> language = std::nullopt) {
        ZembAIUnifiedSettingsCard& card = makeCard(language);
        card.render();
        card.show();
        zembFlushEvents();
        return card;
    }
};

TEST_F(AICardCreditsSection, NotConnected) {
    shownCard();
    EXPECT_EQ(text("title"), QStringLiteral("1. Zembrakor Account (Easiest Way)"));
    EXPECT_EQ(dot(), ZembGlassTokens::textMuted());
    EXPECT_TRUE(shown("notConnected"));
    EXPECT_EQ(text("notConnected"), QStringLiteral("Not connected"));
    EXPECT_FALSE(shown("refresh"));
    EXPECT_FALSE(shown("signedInForm"));
    EXPECT_TRUE(shown("signedOutForm"));
    EXPECT_EQ(text("invitation"),
              QStringLiteral("Use all AI models right away with one account — no API keys or technical setup needed."));
    // The sign-in block in its full form, with its browser sign-in.
    auto* auth = section().findChild<ZembCreditsAuthBlock*>();
    // Fatal on purpose of the next line: auth is dereferenced there.
    ASSERT_NE(auth, nullptr);
    EXPECT_FALSE(auth->isCompact());
    EXPECT_TRUE(shown("browserSignIn"));
    EXPECT_FALSE(shown("switchAccount"));
    EXPECT_FALSE(shown("errorBanner"));

    // This card is rendered but not shown, which is enough for its labels to be filled in.
    makeCard(ZembLanguage::tr).render();
    EXPECT_EQ(text("title"), QStringLiteral("1. Zembrakor Hesabı (En Kolay Yol)"));
    EXPECT_EQ(text("notConnected"), QStringLiteral("Bağlı değil"));
    EXPECT_EQ(text("invitation"), QStringLiteral("API anahtarı veya teknik kurulum gerekmeden tek hesapla tüm AI "
                                                 "modellerini hemen kullanın."));
}

TEST_F(AICardCreditsSection, ErrorBannerUnderEitherFormShowsMarkupLiterally) {
    shownCard();
    // A token the gateway answers with a failure: still signed out, the error under the block.
    ASSERT_TRUE(manager_.saveToken("tok"));
    gateway_.setReply("GET /v1/me", {{"status", 500}, {"body", "<b>down</b> & out"}});
    refreshAccount();
    ASSERT_TRUE(zembWaitUntil([&] { return shown("errorBanner"); }));
    EXPECT_TRUE(shown("signedOutForm"));
    // The text is the status code followed by the raw body. Were the label to treat it as rich
    // text, the tags would vanish from view, so the expected string keeps both the tags and the
    // bare ampersand.
    EXPECT_EQ(text("errorText"), QStringLiteral("HTTP 500: <b>down</b> & out"));
    auto* auth = section().findChild<ZembCreditsAuthBlock*>();
    ASSERT_NE(auth, nullptr);
    QWidget* banner = find("errorBanner");
    // Both points are mapped to the section because the two widgets may have different parents.
    // The banner's top edge must be at or below the block's bottom edge, which is y = height in
    // the block's own coordinates.
    EXPECT_GE(banner->mapTo(&section(), QPoint(0, 0)).y(),
              auth->mapTo(&section(), QPoint(0, auth->height())).y());

    // Signed in, the banner stands under the account.
    signIn({{"available_micros", 5000}, {"credit_unit_micros", 1000}});
    // A refresh that succeeds clears the error left by the failed one.
    ASSERT_TRUE(zembWaitUntil([&] { return !shown("errorBanner"); }));
    // The account is already loaded this time, so the failure adds the banner but does not bring
    // back the signed-out form.
    gateway_.setReply("GET /v1/me", {{"status", 502}, {"body", "<i>x</i>"}});
    refreshAccount();
    ASSERT_TRUE(zembWaitUntil([&] { return shown("errorBanner"); }));
    EXPECT_TRUE(shown("signedInForm"));
    EXPECT_EQ(text("errorText"), QStringLiteral("HTTP 502: <i>x</i>"));
}

TEST_F(AICardCreditsSection, SignedInBalanceAndLinks) {
    struct Case {
        const char* name;
        json profile;
        std::optional<ZembLanguage> language;
        QString credits;
        QString dollars;
        QString email;  // empty: no e-mail line
        QColor dot;
    };
    // Amounts are in millionths of a dollar. 12345678 gives 12.345678 dollars, shown as 12.35, and
    // with 1000 micros to a credit 12345.678 credits, shown as 12,346. Turkish groups the credits
    // with a point but leaves the dollars as they are. A balance of -5 is shown as zero, and only
    // the dot's colour tells that it is negative. With a unit of 1, 1250 micros are 1,250 credits,
    // yet only 0.00125 dollars, which rounds to 0.00.
    const Case cases[] = {
        {"balance", {{"available_micros", 12345678}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}},
         std::nullopt, "12,346 cr", "≈ $12.35", "a@b.example", ZembGlassTokens::success()},
        {"Turkish", {{"available_micros", 12345678}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}},
         ZembLanguage::tr, "12.346 kr", "≈ $12.35", "a@b.example", ZembGlassTokens::success()},
        {"negative", {{"available_micros", -5}, {"credit_unit_micros", 1000}, {"email", ""}}, std::nullopt, "0 cr",
         "≈ $0.00", "", ZembGlassTokens::danger()},
        {"unit below 2 counts as 1", {{"available_micros", 1250}, {"credit_unit_micros", 1}}, std::nullopt,
         "1,250 cr", "≈ $0.00", "", ZembGlassTokens::success()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account is loaded before the card is built, so each card starts out in its signed-in
        // form.
        signIn(c.profile);
        shownCard(c.language);
        EXPECT_TRUE(shown("signedInForm"));
        EXPECT_FALSE(shown("signedOutForm"));
        // The sign-in block is absent from the widget tree while signed in, not merely hidden.
        EXPECT_EQ(section().findChild<ZembCreditsAuthBlock*>(), nullptr);
        EXPECT_FALSE(shown("notConnected"));
        EXPECT_TRUE(shown("refresh"));
        EXPECT_EQ(text("credits"), c.credits);
        EXPECT_EQ(text("dollars"), c.dollars);
        // An empty address and a missing one both leave the line out; the last two cases cover one
        // each.
        EXPECT_EQ(shown("email"), !c.email.isEmpty());
        if (!c.email.isEmpty())
            EXPECT_EQ(text("email"), c.email);
        EXPECT_EQ(dot(), c.dot);
    }

    // A long address wraps inside the card instead of widening it.
    const std::string longAddress = std::string(90, 'a') + "@example.com";
    // The address has 102 characters and no space, so it can only wrap by breaking inside the
    // word.
    signIn({{"available_micros", 5000}, {"credit_unit_micros", 1000}, {"email", longAddress}});
    shownCard();
    // The height is asked for at the same width, so the wrapped lines get the room they need.
    card_->resize(420, card_->heightForWidth(420));
    zembFlushEvents();
    auto* email = find<ZembCreditsWrappingText>("email");
    EXPECT_EQ(email->text(), QString::fromStdString(longAddress));
    EXPECT_GT(email->lineCount(), 1);
    // The label's right edge, in card coordinates, has to stay within the 420 pixels. The check on
    // the card's own width then shows that the address did not force a larger minimum.
    EXPECT_LE(email->mapTo(card_.get(), QPoint(email->width(), 0)).x(), 420);
    EXPECT_EQ(card_->width(), 420);

    // The portal pages in the card's language.
    opened_.clear();
    // The record of opened pages was just cleared and is kept across cards, so it ends up holding
    // the two English clicks followed by the two Turkish ones, in click order.
    shownCard();
    EXPECT_EQ(text("topUp"), QStringLiteral("Top Up ↗"));
    EXPECT_EQ(text("spending"), QStringLiteral("Spending ↗"));
    EXPECT_EQ(text("signOut"), QStringLiteral("Sign Out"));
    EXPECT_EQ(text("refresh"), QStringLiteral("Refresh"));
    zembTestClick(*find<QAbstractButton>("topUp"));
    zembTestClick(*find<QAbstractButton>("spending"));
    shownCard(ZembLanguage::tr);
    EXPECT_EQ(text("topUp"), QStringLiteral("Kredi Yükle ↗"));
    EXPECT_EQ(text("spending"), QStringLiteral("Harcama Özeti ↗"));
    EXPECT_EQ(text("signOut"), QStringLiteral("Çıkış"));
    EXPECT_EQ(text("refresh"), QStringLiteral("Yenile"));
    zembTestClick(*find<QAbstractButton>("topUp"));
    zembTestClick(*find<QAbstractButton>("spending"));
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://portal.zembrakor.example/en/credits",
                                                 "https://portal.zembrakor.example/en/usage",
                                                 "https://portal.zembrakor.example/kredi",
                                                 "https://portal.zembrakor.example/kullanim"}));
}

TEST_F(AICardCreditsSection, DollarsIgnoreTheProcessLocale) {
    // Qt sets the C locale from the user's; a Turkish one writes "12,35" through printf.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string restore = previous ? previous : "C";
    // A null result means the locale is not installed and nothing was changed, so skipping here
    // leaves nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "tr_TR.UTF-8"))
        GTEST_SKIP() << "no tr_TR.UTF-8 locale";
    // These are EXPECT checks, which let the test run on after a failure, so the line that
    // restores the process-wide locale is still reached.
    EXPECT_EQ(ZembAICardCreditsSection::dollarsText(12345678), QStringLiteral("≈ $12.35"));
    EXPECT_EQ(ZembAICardCreditsSection::creditsText(12345678, 1000, ZembLanguage::en), QStringLiteral("12,346 cr"));
    std::setlocale(LC_NUMERIC, restore.c_str());
}

TEST_F(AICardCreditsSection, BudgetSummaryAndEditorToggle) {
    signIn({{"available_micros", 5000000}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}});
    shownCard();
    // No warnings and no budget: no divider, no summary, the toggle still there.
    EXPECT_FALSE(shown("summaryDivider"));
    // The summary block exists even with nothing to show and is only hidden, whereas the editor is
    // created when opened and removed when closed. That is why one is tested for visibility and
    // the other for null.
    EXPECT_FALSE(section().findChild<ZembAppBudgetSummaryBlock*>()->isVisibleTo(&section()));
    ASSERT_TRUE(shown("budgetEditorToggle"));
    auto* toggle = find<ZembCreditsDisclosureButton>("budgetEditorToggle");
    EXPECT_EQ(toggle->label(), QStringLiteral("Spending limits & low-balance alerts"));
    EXPECT_FALSE(toggle->isExpanded());
    EXPECT_EQ(section().findChild<ZembAppBudgetEditorBlock*>(), nullptr);

    zembTestClick(*toggle);
    // The flag in the card's UI state changes with the click itself, while the editor widget is
    // waited for.
    EXPECT_TRUE(card_->uiState().showBudgetEditor());
    ASSERT_TRUE(zembWaitUntil([&] { return section().findChild<ZembAppBudgetEditorBlock*>() != nullptr; }));
    EXPECT_TRUE(section().findChild<ZembAppBudgetEditorBlock*>()->isVisibleTo(&section()));
    EXPECT_TRUE(toggle->isExpanded());
    zembTestClick(*toggle);
    EXPECT_FALSE(card_->uiState().showBudgetEditor());
    // Waits until the editor has left the widget tree. The toggle is the same object throughout,
    // so its pointer stays good across opening and closing.
    ASSERT_TRUE(zembWaitUntil([&] { return section().findChild<ZembAppBudgetEditorBlock*>() == nullptr; }));
    EXPECT_FALSE(toggle->isExpanded());

    // A budget of this application brings the divider and the summary.
    signIn({{"available_micros", 5000000},
            {"credit_unit_micros", 1000},
            {"current_app_budget", {{"app", "Foo"}, {"daily_limit_credits", 50}, {"spent_today_credits", 40}}}});
    ASSERT_TRUE(zembWaitUntil([&] { return shown("summaryDivider"); }));
    EXPECT_TRUE(section().findChild<ZembAppBudgetSummaryBlock*>()->isVisibleTo(&section()));
    // 40 of 50 credits spent is 80 percent.
    EXPECT_EQ(text("todayValue"), QStringLiteral("40 / 50 cr (80%)"));
    // Warnings alone bring them too.
    signIn({{"available_micros", 5000000},
            {"credit_unit_micros", 1000},
            {"budget_warnings", json::array({{{"kind", "k"}, {"severity", "warning"}, {"message", "m"}}})}});
    // The profile just loaded has warnings but no current_app_budget entry.
    zembFlushEvents();
    EXPECT_TRUE(shown("summaryDivider"));
}

TEST_F(AICardCreditsSection, RefreshShowsTheSpinnerAndSignOutReturnsToTheInvitation) {
    signIn({{"available_micros", 5000}, {"credit_unit_micros", 1000}});
    shownCard();
    auto* refresh = find<ZembGlassButton>("refresh");
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_FALSE(shown("refreshSpinner"));
    // The hold keeps the reply back until release is called with the same name, so the busy state
    // lasts long enough to be examined.
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5000}}}, {"hold", "me"}});
    zembTestClick(*refresh);
    ASSERT_TRUE(zembWaitUntil([&] { return shown("refreshSpinner"); }));
    EXPECT_FALSE(refresh->isEnabled());
    // The spinner takes the place of the label, which comes back once the refresh ends.
    EXPECT_TRUE(refresh->text().isEmpty());
    EXPECT_TRUE(find<ZembSpinner>("refreshSpinner")->isTurning());
    gateway_.release("me");
    // The store finishes first and the button follows it, so each is waited for in turn.
    ASSERT_TRUE(zembWaitUntil([&] { return !creditsStore_->isRefreshing().get(); }));
    ASSERT_TRUE(zembWaitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_FALSE(shown("refreshSpinner"));
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh"));

    // The logout reply must be set before the click that requests it.
    gateway_.setReply("POST /v1/logout", {{"json", json::object()}});
    zembTestClick(*find<QAbstractButton>("signOut"));
    ASSERT_TRUE(zembWaitUntil([&] { return shown("signedOutForm"); }));
    EXPECT_TRUE(shown("notConnected"));
    EXPECT_FALSE(shown("refresh"));
    EXPECT_EQ(dot(), ZembGlassTokens::textMuted());
    // The sign-in block, absent while signed in, has been created again.
    EXPECT_NE(section().findChild<ZembCreditsAuthBlock*>(), nullptr);
}

}  // namespace
