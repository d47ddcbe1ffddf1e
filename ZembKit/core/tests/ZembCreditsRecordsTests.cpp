/*
 * Checks how credit account records are read from JSON, written back and recalculated, and how
 * credit errors are worded. Most tests feed literal JSON through one decoding helper and compare
 * the resulting fields, or expect a JSON exception when a record does not fit. Table-driven loops
 * add a trace per row, so a failure names its input. Balance updates run on profiles built in
 * memory, without JSON. The tests share no records, but the current language is global state,
 * which the last test changes and then sets to English.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditAccountProfile.hpp"
#include "ZembKit/core/Credits/ZembCreditsError.hpp"
#include "ZembKit/core/Credits/ZembDeviceSignIn.hpp"
#include "ZembKit/core/Credits/ZembGatewayAIModels.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembCreditsRecordsTests {

namespace {

using json = nlohmann::json;
// The pointer exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may free
// it.
const auto* const home = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);
constexpr std::int64_t maxInt64 = std::numeric_limits<std::int64_t>::max();

// Syntax errors and type mismatches both surface as json::exception. A typo in a literal would
// therefore also satisfy the EXPECT_THROW checks below, so keep the malformed samples
// syntactically valid.
template <class T>
T decoded(const char* text) {
    return json::parse(text).get<T>();
}

TEST(CreditsRecords, EmptyObjectIsAProfileWithDefaults) {
    const auto profile = decoded<ZembCreditAccountProfile>("{}");
    EXPECT_FALSE(profile.userId || profile.email || profile.name);
    EXPECT_EQ(profile.balanceMicros, 0);
    EXPECT_EQ(profile.heldMicros, 0);
    EXPECT_EQ(profile.availableMicros, 0);
    EXPECT_EQ(profile.creditUnitMicros, 1000);
    EXPECT_FALSE(profile.lowBalance);
    EXPECT_EQ(profile.portalUrl, "https://portal.zembrakor.example");
    EXPECT_FALSE(profile.lowBalanceThresholdCredits || profile.appBudgets || profile.currentAppBudget ||
                 profile.budgetWarnings);
}

TEST(CreditsRecords, ProfileFieldsAsSentOrDefaulted) {
    struct Case {
        const char* text;
        std::int64_t unit, balance;
        const char* portal;
    };
    // A unit that is sent is raised to at least 1, while null counts as absent and gives 1000. A
    // missing balance is held plus available, 250 + 750 = 1000, but a balance that is sent wins
    // even when it disagrees, as with 5. The sum saturates: maxInt64 + 1 stays maxInt64 instead of
    // wrapping negative.
    const Case cases[] = {
        {R"({"credit_unit_micros":0})", 1, 0, "https://portal.zembrakor.example"},
        {R"({"credit_unit_micros":1})", 1, 0, "https://portal.zembrakor.example"},
        {R"({"credit_unit_micros":-5})", 1, 0, "https://portal.zembrakor.example"},
        {R"({"credit_unit_micros":null})", 1000, 0, "https://portal.zembrakor.example"},
        {R"({"credit_unit_micros":2})", 2, 0, "https://portal.zembrakor.example"},
        {R"({"held_micros":250,"available_micros":750})", 1000, 1000, "https://portal.zembrakor.example"},
        {R"({"held_micros":250,"available_micros":750,"balance_micros":5})", 1000, 5,
         "https://portal.zembrakor.example"},
        {R"({"held_micros":9223372036854775807,"available_micros":1})", 1000, maxInt64,
         "https://portal.zembrakor.example"},
        {R"({"portal_url":null})", 1000, 0, "https://portal.zembrakor.example"},
        {R"({"portal_url":"https://p.example"})", 1000, 0, "https://p.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto profile = decoded<ZembCreditAccountProfile>(c.text);
        EXPECT_EQ(profile.creditUnitMicros, c.unit);
        EXPECT_EQ(profile.balanceMicros, c.balance);
        EXPECT_EQ(profile.portalUrl, c.portal);
    }
}

TEST(CreditsRecords, MalformedRecordsFailWhole) {
    // Apart from the last text, which is no object at all, each sample holds a single flaw, so a
    // pass can be pinned to one rule. Numbers must be whole and fit 64 bits, flags must be real
    // booleans, and one bad nested entry, such as the second budget without its app, rejects the
    // whole profile.
    const char* profiles[] = {
        R"({"email":5})",
        R"({"available_micros":1.5})",
        R"({"available_micros":1e30})",
        R"({"low_balance":"true"})",
        R"({"low_balance":1})",
        R"({"app_budgets":[{"app":"a"},{"daily_limit_credits":1}]})",
        R"({"current_app_budget":"a"})",
        R"({"budget_warnings":[{"kind":"k","severity":"s"}]})",
        R"([])",
    };
    for (const char* text : profiles) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decoded<ZembCreditAccountProfile>(text), json::exception);
    }
    // A braced list turns into a JSON object only if every element is a pair that starts with a
    // string. The outer list therefore becomes an object and {"m1", "m2"} an array.
    const json provider = {{"id", "p"},   {"name", "P"},        {"description", "d"},   {"status", "ok"},
                           {"price_multiplier", 1.5}, {"hold_usd", 0.25}, {"models", {"m1", "m2"}}};
    // The braces around provider make a one-element array, which the [0] access below depends on.
    // The unit of -5 would become 1 in an account profile, so the two records treat it
    // differently.
    json reply = {{"credit_unit_micros", -5}, {"providers", {provider}}, {"aliases", {"fast"}}};
    const auto models = reply.get<ZembGatewayAIModelsResponse>();
    EXPECT_EQ(models.creditUnitMicros, -5);  // stored as sent
    EXPECT_EQ(models.providers.at(0).models, (std::vector<std::string>{"m1", "m2"}));
    // Each missing key is tried on its own copy, so the second check cannot pass because of the
    // first erase.
    json withoutHold = reply;
    withoutHold["providers"][0].erase("hold_usd");
    EXPECT_THROW(withoutHold.get<ZembGatewayAIModelsResponse>(), json::exception);
    json withoutAliases = reply;
    withoutAliases.erase("aliases");
    EXPECT_THROW(withoutAliases.get<ZembGatewayAIModelsResponse>(), json::exception);

    json start = {{"device_code", "d"},   {"user_code", "U-1"}, {"verification_uri", "https://p/v"},
                  {"verification_uri_complete", "https://p/v?c=U-1"}, {"expires_in", 600}, {"interval", 5}};
    EXPECT_EQ(start.get<ZembDeviceSignInStart>().interval, 5);
    // This changes start itself, so the successful decode has to come first.
    start.erase("verification_uri_complete");
    EXPECT_THROW(start.get<ZembDeviceSignInStart>(), json::exception);
}

TEST(CreditsRecords, BudgetRatiosAndLimits) {
    struct Case {
        const char* text;
        bool hasAnyLimit;
        std::optional<double> daily;
    };
    // Without a ratio in the record it is spent over limit, 25 / 100 = 0.25, and a ratio that is
    // sent, 0.9, takes precedence. A limit of zero or less counts as no limit and yields no ratio,
    // which also rules out dividing by zero. In the last row only the monthly limit of 5 makes
    // hasAnyLimit true.
    const Case cases[] = {
        {R"({"app":"a"})", false, std::nullopt},
        {R"({"app":"a","daily_limit_credits":100,"spent_today_credits":25})", true, 0.25},
        {R"({"app":"a","daily_limit_credits":100,"spent_today_credits":25,"daily_ratio":0.9})", true, 0.9},
        {R"({"app":"a","daily_limit_credits":0,"spent_today_credits":25})", false, std::nullopt},
        {R"({"app":"a","daily_limit_credits":-1,"monthly_limit_credits":5})", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto budget = decoded<ZembAppBudgetStatus>(c.text);
        EXPECT_EQ(budget.hasAnyLimit(), c.hasAnyLimit);
        EXPECT_EQ(budget.effectiveDailyRatio(), c.daily);
    }
    const auto bare = decoded<ZembAppBudgetStatus>(R"({"app":"a"})");
    EXPECT_EQ(bare.spentTodayCredits, 0);
    EXPECT_FALSE(bare.nearLimit || bare.exceeded || bare.effectiveMonthlyRatio());
    // The app is required, so null is an error here, unlike the null unit and portal address that
    // fall back to defaults in a profile.
    EXPECT_THROW(decoded<ZembAppBudgetStatus>(R"({"app":null})"), json::exception);
    EXPECT_THROW(decoded<ZembAppBudgetStatus>(R"({"app":"a","exceeded":"yes"})"), json::exception);
}

TEST(CreditsRecords, WarningIdentityAndCriticality) {
    // The identity joins kind, severity, app and message with bars. A missing app leaves its slot
    // empty, so the message stays in fourth place.
    const auto noApp = decoded<ZembBudgetWarning>(R"({"kind":"k","severity":"s","message":"m"})");
    EXPECT_EQ(noApp.id(), "k|s||m");
    const auto withApp = decoded<ZembBudgetWarning>(R"({"kind":"k","severity":"s","app":"A","message":"m"})");
    EXPECT_EQ(withApp.id(), "k|s|A|m");
    // Letter case is ignored but spaces are not trimmed, hence the leading blank makes the value
    // non-critical.
    const std::pair<const char*, bool> severities[] = {
        {"critical", true}, {"CRITICAL", true}, {"CrItIcAl", true}, {" critical", false}, {"warning", false}};
    for (const auto& [severity, critical] : severities) {
        SCOPED_TRACE(severity);
        // The extra parentheses are needed because the preprocessor would split the macro
        // arguments at the commas inside the braces.
        EXPECT_EQ((ZembBudgetWarning{"k", severity, std::nullopt, "m"}.isCritical()), critical);
    }
}

TEST(CreditsRecords, RecordsWriteTheKeysTheyRead) {
    const char* text =
        R"({"user_id":"u","balance_micros":5,"held_micros":1,"available_micros":4,"credit_unit_micros":1000,)"
        R"("low_balance":true,"portal_url":"https://p.example","app_budgets":[{"app":"a","daily_limit_credits":3}],)"
        R"("budget_warnings":[{"kind":"k","severity":"s","message":"m"}]})";
    const auto profile = decoded<ZembCreditAccountProfile>(text);
    // Comparing whole records catches a key that is written under another name than it is read. An
    // absent optional must be left out, not written as null.
    EXPECT_EQ(json(profile).get<ZembCreditAccountProfile>(), profile);
    EXPECT_FALSE(json(profile).contains("email"));
    // The values are positional, so adding or reordering fields in the record means revisiting
    // this line. Comparing the object with itself also rules out an equality shortcut based on
    // identity.
    ZembAppBudgetStatus nan{"a", std::nan(""), {}, 0, 0, {}, {}, false, false, {}};
    EXPECT_NE(nan, nan);  // a NaN field is never equal
}

TEST(CreditsRecords, UpdatingBalance) {
    ZembCreditAccountProfile base;
    base.heldMicros = 10;
    base.creditUnitMicros = 1000;
    struct Case {
        std::optional<double> usd, credits;
        std::int64_t available;
        bool low;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // A finite dollar amount wins over credits, so 99 is ignored in the first row, while NaN or
    // infinity falls through to credits times the unit: 2500 * 1000 = 2'500'000. Halves round up,
    // 2.5 to 3, negatives become 0 and huge values stop at maxInt64. With no threshold set,
    // 1'999'999 is low and 2'000'000 is not.
    const Case cases[] = {
        {12.345678, 99, 12'345'678, false},
        {0.0000025, std::nullopt, 3, true},
        {0.0000015, std::nullopt, 2, true},
        {-3, std::nullopt, 0, true},
        {nan, 2500, 2'500'000, false},
        {inf, 0.0025, 3, true},
        {std::nullopt, 1999.999, 1'999'999, true},
        {std::nullopt, 2000, 2'000'000, false},
        {1e30, std::nullopt, maxInt64, false},
        {std::nullopt, 1e300, maxInt64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.usd.value_or(-1) << " / " << c.credits.value_or(-1));
        const auto updated = base.updatingBalance(c.usd, c.credits);
        EXPECT_EQ(updated.availableMicros, c.available);
        // The new balance is available plus the 10 held. The ternary keeps the expectation itself
        // from overflowing at maxInt64.
        EXPECT_EQ(updated.balanceMicros, c.available == maxInt64 ? maxInt64 : c.available + 10);
        EXPECT_EQ(updated.lowBalance, c.low);
    }

    // With no usable amount nothing is recalculated: the balance stays 0 rather than becoming 77,
    // and the unit stays 0. Once an amount is usable, the unit is raised to 1.
    ZembCreditAccountProfile odd;
    odd.creditUnitMicros = 0;
    odd.lowBalance = true;
    odd.availableMicros = 77;
    EXPECT_EQ(odd.updatingBalance(nan, std::nullopt), odd);  // unchanged, flag and unit included
    EXPECT_EQ(odd.updatingBalance(std::nullopt, std::nullopt), odd);
    EXPECT_EQ(odd.updatingBalance(std::nullopt, 5).creditUnitMicros, 1);

    // An explicit threshold is inclusive: exactly 0 is low at threshold 0, and a single micro,
    // 0.000001 dollars, is already above it.
    ZembCreditAccountProfile threshold;
    threshold.lowBalanceThresholdCredits = 0;
    EXPECT_TRUE(threshold.updatingBalance(0.0, std::nullopt).lowBalance);
    EXPECT_FALSE(threshold.updatingBalance(0.000001, std::nullopt).lowBalance);
}

TEST(CreditsRecords, ErrorTextsFollowTheLanguageAtReadTime) {
    struct Case {
        ZembCreditsError error;
        const char* en;
        const char* tr;
    };
    // The errors are built before any language is chosen, so they cannot hold finished text.
    // Server and sign-in details pass through untranslated, and the 5 given to insufficientCredits
    // does not appear in its message.
    const Case cases[] = {
        {ZembCreditsError::notSignedIn(),
         "Connect your portal.zembrakor.example account first to use Zembrakor Credits.",
         "Zembrakor Kredisi kullanmak için önce portal.zembrakor.example hesabınızı bağlayın."},
        {ZembCreditsError::insufficientCredits(5),
         "Insufficient Zembrakor Credits. Top up at portal.zembrakor.example or switch to your own API key / local "
         "Ollama.",
         "Zembrakor Krediniz yetersiz. portal.zembrakor.example üzerinden kredi yükleyebilir veya kendi API "
         "anahtarınıza / yerel Ollama'ya geçebilirsiniz."},
        {ZembCreditsError::unauthorized(),
         "Your Zembrakor session expired. Please reconnect your portal.zembrakor.example account.",
         "Zembrakor oturumunuzun süresi doldu. Lütfen portal.zembrakor.example hesabınızı yeniden bağlayın."},
        {ZembCreditsError::serverError(503, "down"), "HTTP 503: down", "HTTP 503: down"},
        {ZembCreditsError::signInFailed("as given"), "as given", "as given"},
        {ZembCreditsError::signInCancelled(), "Sign-in was cancelled.", "Hesap bağlantısı iptal edildi."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        ZembLanguage::setCurrent(ZembLanguage::en);
        EXPECT_EQ(c.error.errorDescription(), c.en);
        ZembLanguage::setCurrent(ZembLanguage::tr);
        EXPECT_EQ(c.error.errorDescription(), c.tr);  // the same held value, now Turkish
        // Turkish is still current here, which shows that what() stays English whatever the
        // language.
        EXPECT_STREQ(c.error.what(), c.en);
    }
    // Later tests in the same process would otherwise run in Turkish. The checks above are EXPECT,
    // not ASSERT, so a mismatch still reaches this line.
    ZembLanguage::setCurrent(ZembLanguage::en);
}

}  // namespace

}  // namespace ZembCreditsRecordsTests
