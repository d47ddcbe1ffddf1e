/*
 * Tests the two budget views: the summary, which turns caps, spending and warnings into text, bars
 * and a badge, and the editor, which writes caps to the gateway. Most summary tests hand values
 * straight to the block; one of them and the editor tests go through the store, which gets its
 * data from a scripted gateway on loopback. The usual path is signIn() with a profile, an action
 * on the block, a wait for the visible result, and then a look at the requests that were sent. The
 * editor's fixture extends the summary's, adding a window so that focus and keys work.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCompactProgressBar.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembCreditsBudgetViewsTests {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The constant is there for its side effect: its initialiser registers the environment, which
// GoogleTest then owns.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Reads the palette, so it sees colours set through the WindowText role.
QColor textColour(const QWidget* label) {
    return label->palette().color(QPalette::WindowText);
}

template <class T = QLabel>
T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString labelText(const QWidget& parent, const char* name) {
    QLabel* label = child(parent, name);
    return label ? label->text() : QString();
}

// Asks whether the child would be visible if the parent were, so a block can be checked without
// ever being shown.
bool shown(const QWidget& parent, const char* name) {
    QWidget* widget = child<QWidget>(parent, name);
    return widget && widget->isVisibleTo(&parent);
}

// Sets the daily side only. The monthly cap stays empty, so the month row reads "0 cr · No cap",
// and without a ratio the block has to divide spending by the cap itself.
ZembAppBudgetStatus budget(std::optional<double> dailyCap, double spentToday,
                           std::optional<double> dailyRatio = std::nullopt) {
    ZembAppBudgetStatus status;
    status.app = "Foo";
    status.dailyLimitCredits = dailyCap;
    status.spentTodayCredits = spentToday;
    status.dailyRatio = dailyRatio;
    return status;
}

// The credits store over the fake gateway on loopback (HTTPS with the test's own CA), in a
// home of its own; the store's main-thread work runs on the Qt event loop.
class CreditsViews : public ::testing::Test {
protected:
    void SetUp() override {
        installQtMainThreadPoster();
        ::setenv("SSL_CERT_FILE", gateway_.caCertificate().c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        // The bundle's name is the app the budget calls speak for: "Foo" is sent in the write and
        // ends the DELETE path, even if the profile holds no budget.
        ZembBundle::setMain({"ruv.idazezodu.credits-views-tests", "Foo"});
        // Replies for the whole fixture; a test swaps single ones with setReply(). "GET /v1/me" is
        // absent because signIn() sets it for each test.
        gateway_.setScript({{"GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()},
                                                              {"aliases", json::array()}}}}},
                            {"PUT /v1/app-budgets", {{"json", json::object()}}},
                            {"DELETE /v1/app-budgets/Foo", {{"json", json::object()}}}});
    }
    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        zembFlushEvents();
    }

    static json profile(const json& currentBudget = nullptr, const json& warnings = json::array()) {
        json body = {{"available_micros", 5000000}, {"credit_unit_micros", 1000}, {"budget_warnings", warnings}};
        // Without a budget the key is left out altogether, not sent as null.
        if (!currentBudget.is_null())
            body["current_app_budget"] = currentBudget;
        return body;
    }
    // Returns when the completion callback has run, so the store's values can be read right after
    // it.
    void refresh() {
        bool done = false;
        store_->refresh([&done] { done = true; });
        ASSERT_TRUE(zembWaitUntil([&done] { return done; }));
    }
    // Skips the sign-in flow: the token is stored directly, and the refresh that follows finds it
    // and loads the given profile. The profile reply has to be in place before that refresh.
    void signIn(const json& body) {
        ASSERT_TRUE(manager_.saveToken("tok"));
        gateway_.setReply("GET /v1/me", {{"json", body}});
        refresh();
        ASSERT_TRUE(store_->isSignedIn().get()) << store_->lastError().get().value_or("");
    }
    // Filters everything the gateway has received since the test began, in order, so a test that
    // writes repeatedly has to compare counts.
    std::vector<json> requests(const std::string& method) const {
        std::vector<json> found;
        for (const json& request : gateway_.requests())
            if (request["method"] == method)
                found.push_back(request);
        return found;
    }
    // The two caps of a budget write, as jq reads its body: "[daily,monthly]".
    std::string capsSent(const json& request) const {
        const fs::path file = home_.path() / "body.json";
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before jq opens it.
        std::ofstream(file) << request["body"].get<std::string>();
        // jq has to be on the PATH. It yields null for a key that is null and for one that is
        // absent, so the result does not tell these apart.
        const std::string command = "jq -c '[.daily_limit_credits, .monthly_limit_credits]' '" + file.string() + "'";
        // If jq cannot be run this stays empty, and the comparison in the test fails.
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                output += buffer;
            ::pclose(pipe);
        }
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

    // The home and the gateway come first because the manager's initialiser reads both.
    ZembTemporaryHome home_;
    ZembTestFakeGateway gateway_;
    ZembCreditsAccountManager manager_{home_.path() / ".local/share/Zembrakor", std::nullopt, gateway_.baseURL()};
    std::shared_ptr<ZembCreditsAccountStore> store_ = ZembCreditsAccountStore::make(manager_);
};

// ---- Summary --------------------------------------------------------------------------

TEST_F(CreditsViews, SummarySpendRows) {
    struct Case {
        const char* name;
        ZembAppBudgetStatus budget;
        QString today;
        std::optional<QColor> tint;  // none: no bar
        qreal fill;                  // of the bar's width
    };
    // Pins the lower end: spending below zero reads as 0, and the huge negative ratio stops at the
    // lowest 64-bit integer in the percent text while the bar stays empty.
    ZembAppBudgetStatus negative = budget(100, -3);
    negative.dailyRatio = -1e300;
    // Without a ratio the block divides: 40 / 50 gives 80%, and 12.5 / 100 reads 13% after
    // rounding while the bar keeps 0.125. A ratio from the gateway wins over the division, so 1 of
    // 100 with 1.2345 reads 123%. The text stops at 999% and the bar at its full width. A cap of 0
    // counts as no cap, and its ratio is ignored.
    const Case cases[] = {
        {"80 % of the cap", budget(50, 40), "40 / 50 cr (80%)", ZembGlassTokens::warning(), 0.8},
        {"the cap spent", budget(50, 50), "50 / 50 cr (100%)", ZembGlassTokens::danger(), 1},
        {"a decimal spend", budget(100, 12.5), "12.5 / 100 cr (13%)", ZembGlassTokens::success(), 0.125},
        {"the gateway's ratio", budget(100, 1, 1.2345), "1 / 100 cr (123%)", ZembGlassTokens::danger(), 1},
        {"a ratio of 25", budget(100, 1, 25), "1 / 100 cr (999%)", ZembGlassTokens::danger(), 1},
        {"a NaN ratio", budget(100, 1, std::numeric_limits<double>::quiet_NaN()), "1 / 100 cr (999%)",
         ZembGlassTokens::success(), 0},
        {"negative amounts", negative, "0 / 100 cr (-9223372036854775808%)", ZembGlassTokens::success(), 0},
        {"no cap", budget(std::nullopt, 12.5), "12.5 cr · No cap", std::nullopt, 0},
        {"a cap of 0 ignores the ratio", budget(0, 3, 0.9), "3 cr · No cap", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZembAppBudgetSummaryBlock block(QStringLiteral("Foo"), c.budget, {}, ZembLanguage::en);
        block.resize(320, block.sizeHint().height());
        EXPECT_EQ(labelText(block, "title"), QStringLiteral("Foo Spending"));
        EXPECT_EQ(labelText(block, "todayLabel"), QStringLiteral("Today"));
        EXPECT_EQ(labelText(block, "todayValue"), c.today);
        EXPECT_EQ(labelText(block, "monthValue"), QStringLiteral("0 cr · No cap"));
        EXPECT_FALSE(shown(block, "monthBar"));
        EXPECT_FALSE(shown(block, "badge"));
        EXPECT_FALSE(shown(block, "noCapSentence"));
        EXPECT_EQ(shown(block, "todayBar"), c.tint.has_value());
        // A row without a cap has no bar, so the checks below do not apply.
        if (!c.tint)
            continue;
        auto* bar = child<ZembCompactProgressBar>(block, "todayBar");
        EXPECT_EQ(bar->tint(), *c.tint);
        // The bar gets its real width from the layout only once the block is shown and the events
        // have run.
        block.show();
        zembFlushEvents();
        // A share above 0 fills at least 4 pixels, so little spending can still be seen, and a
        // share of 0 fills nothing. On a bar 200 wide, 0.125 gives 25.
        EXPECT_NEAR(bar->fillRect().width(), std::max<qreal>(c.fill * bar->width(), c.fill > 0 ? 4 : 0), 0.01);
        EXPECT_EQ(textColour(child(block, "todayValue")), ZembGlassTokens::textPrimary());
    }
}

TEST_F(CreditsViews, SummaryBadgeAndNoBudget) {
    // Both flags are set below, so the badge also shows that exceeded wins over nearLimit. The
    // bars ignore the flags: 50 / 100 and 10 / 100 are far from a cap.
    ZembAppBudgetStatus exceeded = budget(100, 50);
    exceeded.monthlyLimitCredits = 100;
    exceeded.spentMonthCredits = 10;
    exceeded.exceeded = true;
    exceeded.nearLimit = true;
    ZembAppBudgetSummaryBlock block(QStringLiteral("Foo"), exceeded, {}, ZembLanguage::en);
    // Reached with both ratios below 1: the badge says so, the bars follow their ratios.
    EXPECT_TRUE(shown(block, "badge"));
    EXPECT_EQ(labelText(block, "badge"), QStringLiteral("Cap Reached"));
    EXPECT_EQ(textColour(child(block, "badge")), ZembGlassTokens::danger());
    EXPECT_EQ(child<ZembCompactProgressBar>(block, "todayBar")->tint(), ZembGlassTokens::success());

    ZembAppBudgetStatus near = exceeded;
    // nearLimit is still set in the copy and now decides the badge.
    near.exceeded = false;
    block.setInputs(QStringLiteral("Foo"), near, {}, ZembLanguage::en);
    EXPECT_EQ(labelText(block, "badge"), QStringLiteral("Near Cap"));
    EXPECT_EQ(textColour(child(block, "badge")), ZembGlassTokens::warning());

    // No budget at all differs from a budget without caps: the rows give way to one sentence,
    // where a missing cap would keep its row and read "No cap".
    block.setInputs(QStringLiteral("Foo"), std::nullopt, {}, ZembLanguage::en);
    EXPECT_FALSE(shown(block, "badge"));
    EXPECT_FALSE(shown(block, "todayRow"));
    EXPECT_FALSE(shown(block, "monthRow"));
    EXPECT_TRUE(shown(block, "noCapSentence"));
    EXPECT_EQ(labelText(block, "noCapSentence"), QStringLiteral("No spending cap configured for Foo yet."));
    EXPECT_EQ(textColour(child(block, "noCapSentence")), ZembGlassTokens::textMuted());
}

TEST_F(CreditsViews, SummaryWarningsInOrderAsPlainText) {
    // The odd capitals test that the severity is matched without regard to case, and the tag that
    // a message from the server is never read as markup.
    const std::vector<ZembBudgetWarning> warnings = {
        {"daily", "CrItIcAl", std::nullopt, "<b>x</b>"},
        {"monthly", "warning", std::string("Foo"), "Second warning, long enough to wrap over more than one line "
                                                   "of a narrow block without ever being cut."},
    };
    ZembAppBudgetSummaryBlock block(QStringLiteral("<i>Foo</i>"), budget(50, 40), warnings, ZembLanguage::en);
    // heightForWidth() is negative for a widget whose height does not depend on its width; the
    // size hint stands in then.
    block.resize(240, block.heightForWidth(240) > 0 ? block.heightForWidth(240) : block.sizeHint().height());
    block.show();
    zembFlushEvents();
    EXPECT_EQ(labelText(block, "title"), QStringLiteral("<i>Foo</i> Spending"));
    EXPECT_EQ(child(block, "title")->textFormat(), Qt::PlainText);

    // Only direct children are taken, so that the list holds the rows themselves and nothing
    // nested inside them.
    const QList<QWidget*> rows = child<QWidget>(block, "warnings")->findChildren<QWidget*>(
        QStringLiteral("warning"), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 2);
    struct Expected {
        const char* message;
        const char* symbol;
        QColor tone;
    };
    const Expected expected[] = {{"<b>x</b>", "exclamationmark.octagon.fill", ZembGlassTokens::danger()},
                                 {"Second warning", "exclamationmark.triangle.fill", ZembGlassTokens::warning()}};
    // Starts at -1 so that a first row at y = 0 passes the "greater than" check.
    int previousBottom = -1;
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        QLabel* message = child(*rows[index], "warningMessage");
        EXPECT_TRUE(message->text().startsWith(QString::fromUtf8(expected[index].message)));
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        auto* symbol = child<ZembCreditsSymbolView>(*rows[index], "warningSymbol");
        EXPECT_EQ(symbol->symbol(), expected[index].symbol);
        EXPECT_EQ(symbol->colour(), expected[index].tone);
        // In the given order, one under the other, and the long one wraps whole.
        EXPECT_GT(rows[index]->y(), previousBottom);
        previousBottom = rows[index]->geometry().bottom();
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    }
    // Only the second message is too long for one line at this width, so its row has to be the
    // taller one.
    EXPECT_GT(rows[1]->height(), rows[0]->height());

    // Without warnings nothing is left below the month row.
    block.setInputs(QStringLiteral("Foo"), budget(50, 40), {}, ZembLanguage::en);
    block.resize(240, block.sizeHint().height());
    zembFlushEvents();
    EXPECT_FALSE(shown(block, "warnings"));
    // QRect::bottom() is y + height - 1, so a row that ends flush with the block ends at height()
    // - 1.
    EXPECT_EQ(child<QWidget>(block, "monthRow")->geometry().bottom(), block.height() - 1);
}

TEST_F(CreditsViews, SummaryFromTheStoreInTurkish) {
    const json warning = {{"kind", "daily"}, {"severity", "warning"}, {"message", "Dikkat"}};
    // The monthly cap is left out to get "Limitsiz" in the month row. The daily share is 1234 /
    // 5000 = 24.68%, shown as 25%, and the Turkish format groups with a point and uses a decimal
    // comma.
    signIn(profile({{"app", "Foo"}, {"daily_limit_credits", 5000}, {"spent_today_credits", 1234},
                    {"spent_month_credits", 12.3}},
                   json::array({warning})));
    // Built without a name or budget and in English, so the Turkish texts checked below can only
    // come from showStore().
    ZembAppBudgetSummaryBlock block(QString(), std::nullopt, {}, ZembLanguage::en);
    // Declared after the block and so destroyed before it; its signal cannot reach a block that is
    // gone.
    ZembCreditsStoreObserver observer(*store_);
    QObject::connect(&observer, &ZembCreditsStoreObserver::changed,
                     [&] { block.showStore(*store_, ZembLanguage::tr); });
    // The observer reports later changes only, so the first fill is made by hand.
    block.showStore(*store_, ZembLanguage::tr);
    EXPECT_EQ(labelText(block, "title"), QStringLiteral("Foo Harcaması"));
    EXPECT_EQ(labelText(block, "todayLabel"), QStringLiteral("Bugün"));
    EXPECT_EQ(labelText(block, "monthLabel"), QStringLiteral("Bu Ay"));
    EXPECT_EQ(labelText(block, "todayValue"), QStringLiteral("1.234 / 5.000 kr (25%)"));
    EXPECT_EQ(labelText(block, "monthValue"), QStringLiteral("12,3 kr · Limitsiz"));

    // A store change reaches the block once the values are in place.
    gateway_.setReply("GET /v1/me", {{"json", profile()}});
    refresh();
    // The block is updated by the observer's signal, which may come after the refresh has called
    // back, hence the wait.
    ASSERT_TRUE(zembWaitUntil([&] { return shown(block, "noCapSentence"); }));
    EXPECT_EQ(labelText(block, "noCapSentence"), QStringLiteral("Foo için henüz harcama limiti tanımlanmadı."));
    EXPECT_FALSE(shown(block, "warnings"));
}

// ---- Editor ---------------------------------------------------------------------------

class CreditsEditor : public CreditsViews {
protected:
    void SetUp() override {
        // The base class goes first: the editor reads the store and its language and app name are
        // process-wide settings made there.
        CreditsViews::SetUp();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        editor_ = new ZembAppBudgetEditorBlock(*store_, ZembLanguage::en, window_.get());
        layout->addWidget(editor_);
        layout->addStretch(1);
        window_->resize(360, 260);
        window_->show();
    }
    void TearDown() override {
        // The window goes before the base class flushes the events, so nothing queued can still
        // reach the editor.
        window_.reset();
        CreditsViews::TearDown();
    }

    QLineEdit* daily() const { return child<QLineEdit>(*editor_, "dailyField"); }
    QLineEdit* monthly() const { return child<QLineEdit>(*editor_, "monthlyField"); }
    ZembPrimaryButton* save() const { return child<ZembPrimaryButton>(*editor_, "saveCaps"); }
    ZembGlassButton* clear() const { return child<ZembGlassButton>(*editor_, "clearCaps"); }
    // Empty for a hidden label, so text left over in it does not pass for a message on screen.
    QString message() const { return shown(*editor_, "message") ? labelText(*editor_, "message") : QString(); }

    void clickHeader() { zembTestClick(*child<QAbstractButton>(*editor_, "header")); }
    // Replaces a field's text as a user does: select all, then paste (or delete for blank).
    void enter(QLineEdit* field, const QString& text) {
        ASSERT_TRUE(zembFocus(field));
        zembPressKey(window_.get(), Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            zembPressKey(window_.get(), Qt::Key_Delete);
        } else {
            QApplication::clipboard()->setText(text);
            zembPressKey(window_.get(), Qt::Key_V, Qt::ControlModifier);
        }
        // The field has to accept invalid text as well; refusing it is the job of Save, not of the
        // field.
        ASSERT_EQ(field->text(), text);
    }
    // Save, then the notice of a finished write.
    void saveAndWait() {
        zembTestClick(*save());
        // Waits for the English notice, so a test in another language has to wait for its own
        // text.
        ASSERT_TRUE(zembWaitUntil([this] { return message() == QStringLiteral("App limits updated."); }));
    }

    std::unique_ptr<QWidget> window_;
    ZembAppBudgetEditorBlock* editor_ = nullptr;
};

TEST_F(CreditsEditor, OpeningHydratesFromTheServer) {
    signIn(profile({{"app", "Foo"}, {"daily_limit_credits", 250}, {"monthly_limit_credits", 1500.5}}));
    EXPECT_FALSE(shown(*editor_, "panel"));
    EXPECT_EQ(labelText(*editor_, "toggleText"), QStringLiteral("Edit"));
    EXPECT_EQ(child<ZembCreditsSymbolView>(*editor_, "chevron")->symbol(), "chevron.right");
    clickHeader();
    EXPECT_TRUE(shown(*editor_, "panel"));
    EXPECT_EQ(labelText(*editor_, "title"), QStringLiteral("App Spending Caps"));
    EXPECT_EQ(labelText(*editor_, "toggleText"), QStringLiteral("Hide"));
    EXPECT_EQ(child<ZembCreditsSymbolView>(*editor_, "chevron")->symbol(), "chevron.down");
    EXPECT_EQ(labelText(*editor_, "dailyCaption"), QStringLiteral("Daily Cap (cr)"));
    EXPECT_EQ(labelText(*editor_, "monthlyCaption"), QStringLiteral("Monthly Cap (cr)"));
    EXPECT_EQ(daily()->text(), QStringLiteral("250"));
    // A whole number is shown without decimals, as 250 above, and a fraction with two.
    EXPECT_EQ(monthly()->text(), QStringLiteral("1500.50"));
    EXPECT_EQ(save()->text(), QStringLiteral("Save Caps"));
    EXPECT_TRUE(shown(*editor_, "clearCaps"));
    EXPECT_EQ(clear()->text(), QStringLiteral("Clear"));
    EXPECT_TRUE(message().isEmpty());

    // Closing keeps what was typed; the next opening takes the server's values again.
    enter(daily(), QStringLiteral("7"));
    // The 7 was never saved. The profile without caps set next makes the reopened fields empty,
    // which shows that neither the typed value nor the old 250 survives an opening.
    clickHeader();
    EXPECT_FALSE(shown(*editor_, "panel"));
    gateway_.setReply("GET /v1/me", {{"json", profile()}});
    refresh();
    clickHeader();
    EXPECT_TRUE(daily()->text().isEmpty());
    EXPECT_TRUE(monthly()->text().isEmpty());
    EXPECT_EQ(daily()->placeholderText(), QStringLiteral("Unlimited"));
    EXPECT_EQ(monthly()->placeholderText(), QStringLiteral("Unlimited"));
    // With no caps on the server there is nothing to clear, so the button is hidden.
    EXPECT_FALSE(shown(*editor_, "clearCaps"));
}

TEST_F(CreditsEditor, InvalidCapsSendNothing) {
    signIn(profile());
    clickHeader();
    // Each entry aims at a different leniency: a point and a comma together, two points, a sign,
    // letters, a tab between digits. "inf" and "nan" are words that strtod() reads as numbers, and
    // "0x" begins with a 0 that a reader stopping at the first bad character would accept.
    for (const char* typed : {"1.000,5", "1.5.5", "-5", "abc", "12\t5", "inf", "nan", "0x"}) {
        SCOPED_TRACE(typed);
        enter(daily(), QString::fromUtf8(typed));
        // Return ends the edit and nothing else.
        zembPressKey(window_.get(), Qt::Key_Return);
        EXPECT_FALSE(daily()->hasFocus());
        EXPECT_TRUE(requests("PUT").empty());
        zembTestClick(*save());
        // Gives a write that was wrongly queued the chance to start before the checks.
        zembFlushEvents();
        EXPECT_EQ(message(), QStringLiteral("Enter valid non-negative numbers (or leave blank for unlimited)."));
        EXPECT_EQ(textColour(child(*editor_, "message")), ZembGlassTokens::danger());
        // The refused text stays in the field so the user can correct it.
        EXPECT_EQ(daily()->text(), QString::fromUtf8(typed));
        EXPECT_FALSE(store_->isSavingBudget().get());
    }
    EXPECT_TRUE(requests("PUT").empty());
}

TEST_F(CreditsEditor, SavesBothCapsInOneWrite) {
    struct Case {
        const char* daily;
        const char* monthly;
        const char* sent;
    };
    // A space between digits is grouping and a comma is the decimal sign, so "1 000,5" is sent as
    // 1000.5. A blank and a 0 both mean no cap and go out as null, and blanks around a number are
    // dropped.
    const Case cases[] = {
        {"1 000,5", "", "[1000.5,null]"},
        {"", "", "[null,null]"},
        {"0", " 2,25 ", "[null,2.25]"},
    };
    signIn(profile());
    clickHeader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daily);
        // Writes of earlier cases stay in the gateway's list, so each case checks that exactly one
        // was added.
        const std::size_t before = requests("PUT").size();
        enter(daily(), QString::fromUtf8(c.daily));
        enter(monthly(), QString::fromUtf8(c.monthly));
        saveAndWait();
        EXPECT_EQ(textColour(child(*editor_, "message")), ZembGlassTokens::success());
        const std::vector<json> puts = requests("PUT");
        ASSERT_EQ(puts.size(), before + 1);
        EXPECT_EQ(puts.back()["path"], "/v1/app-budgets");
        EXPECT_EQ(capsSent(puts.back()), c.sent);
        EXPECT_EQ(json::parse(puts.back()["body"].get<std::string>())["app"], "Foo");
        // A save leaves the typed form alone: "1 000,5" does not turn into 1000.50.
        EXPECT_EQ(daily()->text(), QString::fromUtf8(c.daily));
        EXPECT_FALSE(store_->isSavingBudget().get());
    }
    // The write was followed by a refresh of the account.
    EXPECT_EQ(gateway_.requests().back()["path"], "/v1/ai/models");
}

TEST_F(CreditsEditor, AFailedSaveEndsInTheStoresError) {
    signIn(profile());
    clickHeader();
    // A save that works comes first to leave a notice, so that the empty message further down
    // shows the failing save removed it.
    enter(daily(), QStringLiteral("5"));
    saveAndWait();
    gateway_.setReply("PUT /v1/app-budgets", {{"status", 500}, {"body", "down"}});
    enter(daily(), QStringLiteral("6"));
    zembTestClick(*save());
    ASSERT_TRUE(zembWaitUntil([this] { return store_->lastError().get().has_value(); }));
    zembFlushEvents();
    // The store builds its error from the status and the body of the reply.
    EXPECT_EQ(store_->lastError().get(), "HTTP 500: down");
    EXPECT_FALSE(store_->isSavingBudget().get());
    EXPECT_TRUE(message().isEmpty());  // the earlier notice is gone, no message of its own
    // The value stays and Save is enabled again, so the user can retry without typing.
    EXPECT_EQ(daily()->text(), QStringLiteral("6"));
    EXPECT_TRUE(save()->isEnabled());
}

TEST_F(CreditsEditor, BusyWhileSavingAndASecondSaveIsDropped) {
    signIn(profile({{"app", "Foo"}, {"daily_limit_credits", 10}}));
    clickHeader();
    // The reply is held under the name "put", which keeps the write unfinished while the busy
    // state is checked.
    gateway_.setReply("PUT /v1/app-budgets", {{"json", json::object()}, {"hold", "put"}});
    enter(daily(), QStringLiteral("20"));
    // Two clicks before the first write starts: both pass the field check, one write goes.
    zembTestClick(*save());
    zembTestClick(*save());
    // Waits until the write has reached the gateway, where the hold keeps it; the busy state is
    // then certain to last.
    ASSERT_TRUE(zembWaitUntil([this] { return !requests("PUT").empty(); }));
    zembFlushEvents();
    EXPECT_TRUE(store_->isSavingBudget().get());
    EXPECT_FALSE(save()->isEnabled());
    EXPECT_FALSE(clear()->isEnabled());
    auto* spinner = child<ZembSpinner>(*editor_, "saveSpinner");
    EXPECT_TRUE(spinner->isVisibleTo(save()));
    // The spinner lies within the button's own area, so it cannot be cut off at the edge.
    EXPECT_TRUE(save()->rect().contains(spinner->geometry()));
    EXPECT_TRUE(message().isEmpty());
    gateway_.release("put");
    ASSERT_TRUE(zembWaitUntil([this] { return message() == QStringLiteral("App limits updated."); }));
    zembFlushEvents();
    // Counted after the first write has finished and the events have run, so a second save that
    // was merely postponed would show up here.
    EXPECT_EQ(requests("PUT").size(), 1u);
    EXPECT_TRUE(save()->isEnabled());
    EXPECT_FALSE(spinner->isVisibleTo(save()));
}

TEST_F(CreditsEditor, ClearRemovesTheCaps) {
    signIn(profile({{"app", "Foo"}, {"daily_limit_credits", 10}, {"monthly_limit_credits", 100}}));
    clickHeader();
    ASSERT_TRUE(shown(*editor_, "clearCaps"));
    // What the server reports after the removal: still a budget for Foo, but with no caps in it.
    // It is set before the click so that no reload can bring the old caps back.
    gateway_.setReply("GET /v1/me", {{"json", profile({{"app", "Foo"}})}});
    zembTestClick(*clear());
    ASSERT_TRUE(zembWaitUntil([this] { return message() == QStringLiteral("Caps removed."); }));
    zembFlushEvents();
    ASSERT_EQ(requests("DELETE").size(), 1u);
    EXPECT_EQ(requests("DELETE")[0]["path"], "/v1/app-budgets/Foo");
    EXPECT_TRUE(daily()->text().isEmpty());
    EXPECT_TRUE(monthly()->text().isEmpty());
    // The button hides once no caps are left for it to remove.
    EXPECT_FALSE(shown(*editor_, "clearCaps"));
}

TEST_F(CreditsEditor, ReopeningShowsTheServersValues) {
    // With two decimals 0.004 would read as 0, and a 0 is saved as null, so saving the monthly
    // field alone would silently remove the daily cap.
    signIn(profile({{"app", "Foo"}, {"daily_limit_credits", 0.004}, {"monthly_limit_credits", 40}}));
    clickHeader();
    // A tiny cap is shown as it is, so saving the other field keeps it.
    EXPECT_EQ(daily()->text(), QStringLiteral("0.004"));
    // From here the server reports other values than the fields show, so it can be told which of
    // the two each later step uses.
    gateway_.setReply("GET /v1/me", {{"json", profile({{"app", "Foo"}, {"daily_limit_credits", 12.004},
                                                       {"monthly_limit_credits", 45}})}});
    enter(monthly(), QStringLiteral("45"));
    saveAndWait();
    // The write takes the daily cap from the field, still 0.004, and not the 12.004 the server now
    // reports.
    EXPECT_EQ(capsSent(requests("PUT").back()), "[0.004,45]");
    // The first click closes the panel and the second opens it; it is the opening that loads the
    // server's values.
    clickHeader();
    clickHeader();
    // 12.004 rounds to 12.00 at two decimals and then shows as a whole number, unlike 0.004, which
    // would have become 0.
    EXPECT_EQ(daily()->text(), QStringLiteral("12"));
    EXPECT_EQ(monthly()->text(), QStringLiteral("45"));
    EXPECT_TRUE(message().isEmpty());  // reopening clears the notice
}

TEST_F(CreditsEditor, TurkishTexts) {
    signIn(profile());
    // The editor exists already and was built in English, so the switch has to replace texts that
    // are in place.
    editor_->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(labelText(*editor_, "toggleText"), QStringLiteral("Düzenle"));
    clickHeader();
    EXPECT_EQ(labelText(*editor_, "title"), QStringLiteral("Uygulama Harcama Limitleri"));
    EXPECT_EQ(labelText(*editor_, "dailyCaption"), QStringLiteral("Günlük Limit (kr)"));
    EXPECT_EQ(labelText(*editor_, "monthlyCaption"), QStringLiteral("Aylık Limit (kr)"));
    EXPECT_EQ(daily()->placeholderText(), QStringLiteral("Limitsiz"));
    EXPECT_EQ(save()->text(), QStringLiteral("Limitleri Kaydet"));
    enter(daily(), QStringLiteral("x"));
    zembTestClick(*save());
    // The field check answers within the click, so the message is there without a wait.
    EXPECT_EQ(message(), QStringLiteral("Geçerli, negatif olmayan sayılar girin (limitsiz için boş bırakın)."));
    enter(daily(), QStringLiteral("3,5"));
    zembTestClick(*save());
    // saveAndWait() looks for the English notice, so this test clicks and waits by itself.
    ASSERT_TRUE(zembWaitUntil([this] { return message() == QStringLiteral("Uygulama limitleri güncellendi."); }));
}

}  // namespace

}  // namespace ZembCreditsBudgetViewsTests
