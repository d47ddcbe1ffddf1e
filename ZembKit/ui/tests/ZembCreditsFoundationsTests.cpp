/*
 * Checks the credits UI's number formatting, limit parsing, bar geometry, symbols and
 * language-change state, mostly as tables of inputs and expected results. The formatter tests
 * switch the process locale to one with other separators, so a result that follows the locale
 * instead of the requested language shows up as a mismatch. The language tests share the
 * process-wide current language and the default notification center. Their fixture therefore
 * resets the language and drains queued events around each test, and they count observers relative
 * to a starting value.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestSystemLocale.hpp"
#include "ZembKit/ui/Credits/ZembCompactProgressBar.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembCreditsFoundationsTests {

namespace {

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the object, so nothing here may delete it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

using namespace ZembCreditsUIFormatter;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The process locale as Qt leaves it after reading the environment: what printf would use.
class ProcessLocale {
public:
    // saved_ only queries the current locale, since a null name changes nothing; the switch
    // happens in the body, after both members are built.
    explicit ProcessLocale(const std::string& name)
        : variables_({{"LC_ALL", name}, {"LANG", name}}), saved_(std::setlocale(LC_ALL, nullptr)) {
        // An empty name makes setlocale read the environment. It returns null and leaves the
        // locale unchanged when the system lacks the requested one.
        applied_ = std::setlocale(LC_ALL, "") != nullptr;
    }
    // Restores by saved name rather than from the environment, because variables_ is destroyed
    // only after this body has run.
    ~ProcessLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool applied() const { return applied_; }

private:
    ZembTestSystemLocale variables_;
    // A copy, because a later setlocale call may overwrite the string that the earlier one
    // returned.
    std::string saved_;
    bool applied_ = false;
};

TEST(CreditsFormatter, FormatCreditsInEnglishTurkishAndGerman) {
    struct Case {
        double amount;
        // Null marks a case where only the shape of the text is checked.
        const char* en;
        const char* tr;
    };
    // Decimals depend on the rounded amount: 99.996 rounds to 100.00 and shows "100", while 99.99
    // keeps both digits. 0.125 is an exact binary tie and goes to the even digit, "0.12". Negative
    // and non-finite amounts show "0".
    const Case cases[] = {
        {1234.56, "1,235", "1.235"}, {99.999, "100", "100"},  {12.3, "12.3", "12,3"},     {7.25, "7.25", "7,25"},
        {0.004, "0", "0"},           {99.996, "100", "100"},  {99.99, "99.99", "99,99"},  {100.4, "100", "100"},
        {1234, "1,234", "1.234"},    {0, "0", "0"},           {-3, "0", "0"},             {nan, "0", "0"},
        {infinity, "0", "0"},        {-infinity, "0", "0"},   {0.125, "0.12", "0,12"},    {1e300, nullptr, nullptr},
    };
    // The process locale must not leak into any of them: not Turkish, not German.
    for (const char* processLocale : {"C.utf8", "tr_TR.UTF-8", "de_DE.UTF-8"}) {
        // Built anew on each pass, so one locale is restored before the next is applied.
        ProcessLocale locale(processLocale);
        ASSERT_TRUE(locale.applied()) << processLocale;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(processLocale) + " " + std::to_string(c.amount));
            if (!c.en) {
                // A huge value is grouped in full, never in exponent form.
                const std::string text = formatCredits(c.amount, ZembLanguage::en);
                // 1e300 has 301 digits even before separators, so a shortened text fails this
                // bound.
                EXPECT_GT(text.size(), 300u);
                EXPECT_EQ(text.find('e'), std::string::npos);
                continue;
            }
            EXPECT_EQ(formatCredits(c.amount, ZembLanguage::en), c.en);
            EXPECT_EQ(formatCredits(c.amount, ZembLanguage::tr), c.tr);
        }
        EXPECT_EQ(formatCredits(1234.56, ZembLanguage::de), "1.235");
        EXPECT_EQ(formatCredits(7.25, ZembLanguage::de), "7,25");
    }
}

TEST(CreditsFormatter, FormatBytes) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // The unit is chosen before rounding: one byte under 1 << 30 is still counted in MB and rounds
    // up to "1024 MB". Zero and negative sizes give an empty text, but a single byte gives "0 MB".
    const Case cases[] = {
        {3LL << 29, "1.5 GB"}, {1LL << 30, "1.0 GB"}, {(1LL << 30) - 1, "1024 MB"}, {1LL << 29, "512 MB"},
        {0, ""},               {-5, ""},              {1, "0 MB"},
    };
    // Turkish writes a decimal comma, so a conversion that followed the process locale would give
    // "1,5 GB".
    ProcessLocale locale("tr_TR.UTF-8");
    for (const Case& c : cases)
        EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(CreditsFormatter, ParseLimitInput) {
    struct Case {
        const char* text;
        bool valid;
        // Empty together with valid means no cap, which is what blank input and zero both give.
        std::optional<double> value;
    };
    // Spaces are dropped and a comma counts as the decimal point, so " 1 500,5 " gives 1500.5.
    // "1.000,5" then has two decimal points and is refused like "1.5.5". A tab between digits is
    // refused too, as is "1e999", which overflows a double.
    const Case cases[] = {
        {"", true, std::nullopt},         {"   ", true, std::nullopt},     {" \n", true, std::nullopt},
        {" 1 500,5 ", true, 1500.5},      {"1,5", true, 1.5},              {"1.5", true, 1.5},
        {"0", true, std::nullopt},        {"0.0", true, std::nullopt},     {"250", true, 250},
        {"0x10", true, 16},               {"2e3", true, 2000},             {"1 000,5", true, 1000.5},
        {"-5", false, std::nullopt},      {"abc", false, std::nullopt},    {"12\t5", false, std::nullopt},
        {"1.5.5", false, std::nullopt},   {"1.000,5", false, std::nullopt}, {"inf", false, std::nullopt},
        {"nan", false, std::nullopt},     {"0x", false, std::nullopt},     {"1e999", false, std::nullopt},
        {"5 cr", false, std::nullopt},
    };
    // strtod under a Turkish locale would stop at "." and read "1,5" itself.
    ProcessLocale locale("tr_TR.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LimitInput parsed = parseLimitInput(c.text);
        EXPECT_EQ(parsed.valid, c.valid);
        EXPECT_EQ(parsed.value, c.value);
    }
}

TEST(CreditsFormatter, EditableNumberTextAndPercentage) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // Whole results lose their decimals, so 12.004 shows "12", while 12.5 shows "12.50". The
    // decimal sign is a point even under the German locale. 1e20 lies beyond the 64-bit integer
    // range and must still print in full.
    const Case cases[] = {
        {250, "250"},        {12.004, "12"},           {12.5, "12.50"},  {std::nullopt, ""}, {0, ""},
        {-4, ""},            {nan, ""},                {infinity, ""},   {1500.5, "1500.50"},
        {0.004, "0.004"},  // above 0, so never "0": that would save back as no cap
        {1e20, "100000000000000000000"},
    };
    ProcessLocale locale("de_DE.UTF-8");
    for (const Case& c : cases)
        EXPECT_EQ(editableNumberText(c.value), c.text) << c.value.value_or(-1);
    // What the field shows reads back as the same cap.
    EXPECT_EQ(parseLimitInput(editableNumberText(0.004)).value, 0.004);

    struct Percent {
        double ratio;
        long long percent;
    };
    // 0.125 becomes 12.5 and rounds away from zero to 13. Results are capped at 999, which also
    // stands for nan and infinity. Negative ratios stay negative, down to the smallest long long.
    const Percent percents[] = {{0.8, 80}, {0.125, 13}, {1.2345, 123}, {25, 999}, {nan, 999},
                                {infinity, 999}, {-0.5, -50}, {-1e300, std::numeric_limits<long long>::min()}};
    for (const Percent& p : percents)
        EXPECT_EQ(percentage(p.ratio), p.percent) << p.ratio;
}

TEST(CreditsCompactProgressBar, FillGeometry) {
    struct Case {
        double ratio;
        qreal fill;
    };
    // On a bar 300 wide, 0.001 would fill 0.3 and is raised to the minimum of 4, yet zero,
    // negative and nan ratios stay at 0. Ratios above 1 fill the whole width.
    const Case cases[] = {{0.001, 4}, {7, 300}, {-1, 0}, {nan, 0}, {0, 0}, {0.5, 150}, {1, 300}};
    for (const Case& c : cases) {
        ZembCompactProgressBar bar(c.ratio, ZembGlassTokens::warning());
        // Whatever height is asked for here, the bar must keep barHeight.
        bar.resize(300, 20);
        EXPECT_EQ(bar.height(), ZembCompactProgressBar::barHeight);
        EXPECT_DOUBLE_EQ(bar.fillRect().width(), c.fill) << c.ratio;
    }
    // A sliver of a bar is not widened beyond itself.
    EXPECT_DOUBLE_EQ(ZembCompactProgressBar::fillRect(0.5, 3).width(), 3);
}

TEST(CreditsSymbols, TheViewsSymbolsAreDrawn) {
    for (const char* name : {"gauge.with.dots.needle.33percent", "exclamationmark.octagon.fill", "chevron.down",
                             "chevron.right", "exclamationmark.triangle.fill"}) {
        EXPECT_TRUE(ZembSymbols::has(name)) << name;
        // A known name could still have an empty path, so the outline must also cover some area.
        EXPECT_FALSE(ZembSymbols::path(name).boundingRect().isEmpty()) << name;
    }
}

class CreditsLanguageState : public ::testing::Test {
protected:
    void SetUp() override { ZembLanguage::setCurrent(ZembLanguage::en); }
    void TearDown() override {
        ZembLanguage::setCurrent(ZembLanguage::en);
        // Delivers whatever the reset to English queued, so that it cannot reach the next test.
        zembFlushEvents();
    }
    static std::size_t registrations() {
        return ZembNotificationCenter::defaultCenter().observerCount(zembLanguageDidChange);
    }
};

TEST_F(CreditsLanguageState, TwoChangesBumpTwiceAfterThePosterReturns) {
    // Drains events from earlier language changes before state exists, so only the two changes
    // below are counted.
    zembFlushEvents();
    ZembLanguageAwareUIState state;
    int bumps = 0;
    QObject::connect(&state, &ZembLanguageAwareUIState::languageRevisionChanged, [&bumps] { ++bumps; });
    ZembLanguage::setCurrent(ZembLanguage::tr);
    ZembLanguage::setCurrent(ZembLanguage::de);
    // Never inside the code that posted the change.
    EXPECT_EQ(state.languageRevision(), 0);
    // If the two changes were merged into one bump, the revision would stop at 1 and this wait
    // would fail.
    ASSERT_TRUE(zembWaitUntil([&] { return state.languageRevision() == 2; }));
    // Gives a surplus third bump the chance to arrive, which the wait above would not notice.
    zembFlushEvents();
    EXPECT_EQ(state.languageRevision(), 2);
    EXPECT_EQ(bumps, 2);
    // Without an explicit language the current one applies; an explicit one wins over it.
    EXPECT_EQ(state.displayLanguage(std::nullopt), ZembLanguage::de);
    EXPECT_EQ(state.displayLanguage(ZembLanguage::tr), ZembLanguage::tr);
    EXPECT_EQ(zembCreditsText("Today", "Bugün", ZembLanguage::tr), QStringLiteral("Bugün"));
}

TEST_F(CreditsLanguageState, AStateReleasedWithABumpPendingLeavesNothing) {
    // Other observers may already be registered, so the checks compare with this count.
    const std::size_t before = registrations();
    auto state = std::make_unique<ZembLanguageAwareUIState>();
    auto survivor = std::make_unique<ZembLanguageAwareUIState>();
    EXPECT_EQ(registrations(), before + 2);
    ZembLanguage::setCurrent(ZembLanguage::tr);
    state.reset();  // its bump is still queued
    // The registration must go with the object itself, before any queued event is delivered.
    EXPECT_EQ(registrations(), before + 1);
    // The survivor's bump comes after the released one's in the queue.
    ASSERT_TRUE(zembWaitUntil([&] { return survivor->languageRevision() == 1; }));
    survivor.reset();
    EXPECT_EQ(registrations(), before);
    // With both states gone, a further change is posted and drained to exercise delivery after
    // their release.
    ZembLanguage::setCurrent(ZembLanguage::en);
    zembFlushEvents();
}

}  // namespace

}  // namespace ZembCreditsFoundationsTests
