/*
 * Checks how a language is chosen and remembered: matching loose tags, reading the system's
 * languages from locale variables, decoding JSON, and storing the user's preference. Tests set the
 * locale variables through a local object and write raw preference values into the standard user
 * defaults, then compare what the language type makes of both. The stored preference is shared by
 * the tests in this process, so those that depend on it set or remove it first. The change tests
 * also record the posted notifications, to tell a stored change from one that is merely announced.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <any>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Localization/ZembLanguageSelection.hpp"
#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestSystemLocale.hpp"

namespace {

using L = ZembLanguage;

// The whole binary runs in a temporary home, so the standard user defaults and the
// Application Support folder are the test's own from their first use on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

using Variables = ZembTestSystemLocale::Variables;
using SystemLocale = ZembTestSystemLocale;

// Writes the raw preference directly instead of through setCurrent, so a test can plant text that
// setCurrent would not produce.
void store(const std::string& value) {
    ZembUserDefaults::standard().set(L::defaultsKey, value);
}
// The raw stored text, or nothing when the key is absent, without the trimming and defaulting done
// by storedPreferenceCode.
std::optional<std::string> stored() {
    return ZembUserDefaults::standard().string(L::defaultsKey);
}

TEST(ZembLanguage, MatchesTags) {
    // Matching ignores case and surrounding white space and takes "_" for "-". Chinese with TW,
    // HK, MO or Hant is traditional and otherwise simplified; Portuguese is Brazilian unless the
    // region is PT. The older codes "iw" and "in" lead to Hebrew and Indonesian, and both "no" and
    // "nn" to Bokmål. Other regions are dropped, as in "en-GB". The word "system" is a preference,
    // not a language, and matches nothing.
    const std::vector<std::pair<std::string, std::optional<L>>> cases = {
        {" zh_TW \n", L::zhHant},
        {"zh-Hant-HK", L::zhHant},
        {"zh-HK", L::zhHant},
        {"zh-MO", L::zhHant},
        {"zh", L::zhHans},
        {"zh-CN", L::zhHans},
        {"zh-SG", L::zhHans},
        {"ZH-HANS", L::zhHans},
        {"pt", L::ptBR},
        {"pt-AO", L::ptBR},
        {"PT-br", L::ptBR},
        {"pt_PT", L::ptPT},
        {"pt-pt-x", L::ptPT},
        {"nn-NO", L::nb},
        {"no", L::nb},
        {"nb", L::nb},
        {"iw", L::he},
        {"in-ID", L::id},
        {"en-GB", L::en},
        {"EN", L::en},
        {"es-419", L::es},
        {"-de", L::de},
        {"tr_TR", L::tr},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"system", std::nullopt},
        {"sr-RS", std::nullopt},
        {"x", std::nullopt},
        {"---", std::nullopt},
        {"zhx", std::nullopt},  // neither "zh" nor "zh-…"
    };
    for (const auto& [tag, expected] : cases) {
        SCOPED_TRACE("tag \"" + tag + "\"");
        const auto matched = L::match(tag);
        // Stops the test when just one side has a value, so the dereferences below never touch an
        // empty optional.
        ASSERT_EQ(matched.has_value(), expected.has_value());
        if (matched) {
            EXPECT_EQ(matched->rawValue(), expected->rawValue());
        }
    }
}

TEST(ZembLanguage, ResolvesTheFirstMatchingTag) {
    EXPECT_EQ(L::resolve({}), L::en);
    // Order decides: "sr-RS" matches nothing and is passed over, then "fr-CA" gives French. When
    // no tag matches, the result is English.
    EXPECT_EQ(L::resolve({"sr-RS", "fr-CA"}), L::fr);
    EXPECT_EQ(L::resolve({"x", "y"}), L::en);
}

TEST(ZembLanguage, ReadsTheSystemLanguagesFromTheEnvironment) {
    struct Case {
        Variables variables;
        std::vector<std::string> tags;
        L resolved;
    };
    // The variables are joined into one list instead of the first one winning: LANGUAGE is split
    // at colons and comes before LANG, and so does LC_ALL. Encoding and modifier are cut off, so
    // "fr_FR.ISO-8859-1@euro" gives "fr_FR". "C", "POSIX", "C.UTF-8" and empty entries are
    // dropped. An unsupported language such as "sr" stays in the list and is passed over only when
    // resolving.
    const std::vector<Case> cases = {
        {{}, {}, L::en},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}, L::de},
        {{{"LANGUAGE", "pt_BR:pt:en"}, {"LANG", "en_US.UTF-8"}}, {"pt_BR", "pt", "en", "en_US"}, L::ptBR},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "tr_TR.UTF-8"}}, {"tr_TR"}, L::tr},
        {{{"LC_ALL", "fr_FR.ISO-8859-1@euro"}, {"LANG", "de_DE"}}, {"fr_FR", "de_DE"}, L::fr},
        {{{"LANGUAGE", "::sr:nl"}, {"LC_MESSAGES", "C.UTF-8"}}, {"sr", "nl"}, L::nl},
        {{{"LANG", "sr_RS@latin"}}, {"sr_RS"}, L::en},
    };
    for (const auto& c : cases) {
        // Has to stay alive through both checks, because they read the variables it sets up.
        SystemLocale locale(c.variables);
        EXPECT_EQ(L::systemPreferredLanguages(), c.tags);
        EXPECT_EQ(L::systemResolved(), c.resolved);
    }
}

TEST(ZembLanguage, DescribesItself) {
    // Adding or removing a language means changing this count, and the sorted name list further
    // down as well.
    EXPECT_EQ(L::allCases().size(), 37u);
    EXPECT_EQ(L::allCases().front(), L::ar);
    EXPECT_EQ(L::allCases().back(), L::zhHant);
    for (L language : L::allCases()) {
        // Raw values survive the round trip unchanged. fromRaw is the strict counterpart of match,
        // which would accept "PT-br".
        EXPECT_EQ(L::fromRaw(language.rawValue()), language);
        EXPECT_EQ(language.identifier(), language.rawValue());
    }
    EXPECT_EQ(L::fromRaw("PT-br"), std::nullopt);  // exact and case-sensitive

    // The native name is followed by the English one in brackets, except for English, where both
    // would be the same.
    EXPECT_EQ(L(L::en).displayName(), "English");
    EXPECT_EQ(L(L::de).displayName(), "Deutsch (German)");
    EXPECT_EQ(L(L::ptBR).displayName(), "Português (Brasil) (Portuguese (Brazil))");
    // The fallback variant of a language gets the bare code, so Brazilian Portuguese is PT and
    // simplified Chinese ZH; the other variant keeps a region. Traditional Chinese shows ZH-TW
    // although its raw value is "zh-Hant".
    EXPECT_EQ(L(L::ptBR).shortCode(), "PT");
    EXPECT_EQ(L(L::ptPT).shortCode(), "PT-PT");
    EXPECT_EQ(L(L::zhHans).shortCode(), "ZH");
    EXPECT_EQ(L(L::zhHant).shortCode(), "ZH-TW");
    EXPECT_EQ(L(L::uk).shortCode(), "UK");

    std::vector<std::string> rightToLeft;
    // Collects in the order of allCases, so the comparison below checks both which languages are
    // right-to-left and that no others are. The layout direction must agree with isRTL for each
    // language.
    for (L language : L::allCases()) {
        if (language.isRTL())
            rightToLeft.emplace_back(language.rawValue());
        EXPECT_EQ(language.layoutDirection() == ZembLayoutDirection::rightToLeft, language.isRTL());
    }
    EXPECT_EQ(rightToLeft, (std::vector<std::string>{"ar", "fa", "he"}));
    // Only the second variant of a language has a parent; German stands for those without one.
    EXPECT_EQ(L(L::ptPT).fallbackParent(), L::ptBR);
    EXPECT_EQ(L(L::zhHant).fallbackParent(), L::zhHans);
    EXPECT_EQ(L(L::de).fallbackParent(), std::nullopt);

    EXPECT_STREQ(L(L::zhHant).locale().getName(), "zh_Hant");
    EXPECT_STREQ(L(L::ptBR).locale().getName(), "pt_BR");
    // The hash is that of the raw value's text, so equal languages hash alike.
    EXPECT_EQ(std::hash<L>()(L::de), std::hash<std::string_view>()("de"));
}

TEST(ZembLanguage, SortsByEnglishName) {
    std::vector<std::string> names;
    // Ordered by the English name as ICU collates it, not by raw value: German comes after French,
    // though "de" sorts before "fr".
    for (L language : L::sortedCases(icu::Locale::getEnglish()))
        names.emplace_back(language.englishName());
    const std::vector<std::string> expected = {"Arabic",
                                               "Azerbaijani",
                                               "Bulgarian",
                                               "Catalan",
                                               "Chinese (Simplified)",
                                               "Chinese (Traditional)",
                                               "Croatian",
                                               "Czech",
                                               "Danish",
                                               "Dutch",
                                               "English",
                                               "Finnish",
                                               "French",
                                               "German",
                                               "Greek",
                                               "Hebrew",
                                               "Hindi",
                                               "Hungarian",
                                               "Indonesian",
                                               "Italian",
                                               "Japanese",
                                               "Korean",
                                               "Malay",
                                               "Norwegian Bokmål",
                                               "Persian",
                                               "Polish",
                                               "Portuguese (Brazil)",
                                               "Portuguese (Portugal)",
                                               "Romanian",
                                               "Russian",
                                               "Slovak",
                                               "Spanish",
                                               "Swedish",
                                               "Thai",
                                               "Turkish",
                                               "Ukrainian",
                                               "Vietnamese"};
    EXPECT_EQ(names, expected);
}

TEST(ZembLanguage, DecodesLeniently) {
    // French as the system language makes the system fallback distinguishable from the plain
    // English default.
    SystemLocale locale(Variables{{"LANGUAGE", "fr"}});
    // Decoding does not throw on odd input: the word "system" in any case, an unknown language, a
    // number and null all give the system language. Usable tags go through the same loose matching
    // as elsewhere, so "pt_br" is Brazilian Portuguese.
    const std::vector<std::pair<nlohmann::json, L>> cases = {
        {"system", L::fr},  {"SYSTEM", L::fr}, {"", L::fr},      {5, L::fr},         {nullptr, L::fr},
        {"pt_br", L::ptBR}, {"de", L::de},     {" tr\n", L::tr}, {"klingon", L::fr}, {"zh-TW", L::zhHant},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json.dump());
        EXPECT_EQ(json.get<L>(), expected);
    }
    // Writing uses the exact raw value, so a loosely spelled tag comes out in its standard form
    // after being read and written once.
    EXPECT_EQ(nlohmann::json(L(L::ptBR)), "pt-BR");
    EXPECT_EQ(nlohmann::json(std::vector<L>{L::de, L::zhHant}).dump(), R"(["de","zh-Hant"])");
}

TEST(ZembLanguage, ReadsTheStoredPreference) {
    SystemLocale locale(Variables{{"LANG", "fr_FR.UTF-8"}});
    struct Case {
        std::optional<std::string> stored;
        std::string code;
        bool followsSystem;
        L current;
    };
    // Following the system and falling back to it are different things. "klingon" still counts as
    // an explicit choice, so followsSystem is false, yet the current language is the system's
    // French. The code is trimmed but keeps its case, as "SYSTEM" shows, while a missing or empty
    // value reads as "system".
    const std::vector<Case> cases = {
        {std::nullopt, "system", true, L::fr}, {" tr \n", "tr", false, L::tr},
        {"SYSTEM", "SYSTEM", true, L::fr},     {"", "system", true, L::fr},
        {"pt_br", "pt_br", false, L::ptBR},    {"klingon", "klingon", false, L::fr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(nothing)"));
        if (c.stored) {
            store(*c.stored);
        } else {
            // Removes what the previous case or an earlier test left behind; otherwise the case
            // without a value would read that.
            ZembUserDefaults::standard().remove(L::defaultsKey);
        }
        EXPECT_EQ(L::storedPreferenceCode(), c.code);
        EXPECT_EQ(L::isFollowingSystem(), c.followsSystem);
        EXPECT_EQ(L::current(), c.current);
        const auto selection = ZembLanguageSelection::current();
        EXPECT_EQ(selection.isSystem(), c.followsSystem);
        EXPECT_EQ(selection.resolvedLanguage(), c.current);
        // An unrecognised code is never rewritten by reading.
        EXPECT_EQ(stored(), c.stored);
    }
}

// Records the languages announced while a test runs. The checks read the list right after a
// change, so they depend on observers being called before the changing call returns.
class LanguageChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed; a later notification would otherwise write into a dead object.
        token_ = ZembNotificationCenter::defaultCenter().addObserver(
            std::string(zembLanguageDidChange), [this](const ZembNotification& notification) {
                // The notification carries the language itself; the cast throws if another type is
                // sent.
                posted.push_back(std::any_cast<L>(notification.object));
                EXPECT_TRUE(notification.userInfo.is_null());
            });
        ZembUserDefaults::standard().remove(L::defaultsKey);
    }
    void TearDown() override { ZembNotificationCenter::defaultCenter().removeObserver(token_); }

    std::vector<L> posted;
    // Dutch is the system language in these tests and is never chosen explicitly, so an announced
    // Dutch can only come from following the system.
    SystemLocale locale_{Variables{{"LANG", "nl_NL.UTF-8"}}};

private:
    ZembNotificationCenter::Token token_ = 0;
};

TEST_F(LanguageChangeTest, SetCurrentStoresAndAnnounces) {
    L::setCurrent(L::de);
    EXPECT_EQ(stored(), "de");
    EXPECT_EQ(L::current(), L::de);
    // Stores the word "system", not the language it stands for now, while the announcement carries
    // the resolved language, Dutch.
    L::setFollowSystem();
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(posted, (std::vector<L>{L::de, L::nl}));
}

TEST_F(LanguageChangeTest, FollowingTheSystemSuppressesWritesWhileItsBodyRuns) {
    L::setCurrent(L::de);
    // Stores "system" and announces Dutch before running the body. Inside the body setCurrent
    // announces its language but leaves the stored value alone, so code reacting to the change
    // cannot overwrite the user's choice to follow the system.
    L::applyFollowSystem([] {
        L::setCurrent(L::ja);
        EXPECT_EQ(stored(), "system");
        // The nested call raises the depth to 2 and its return lowers it to 1, not 0, so the next
        // setCurrent is still suppressed. A simple on/off flag would be cleared here and let "ja"
        // be stored.
        L::applyFollowSystem([] { L::setCurrent(L::ko); });
        L::setCurrent(L::ja);  // still inside the outer body
        EXPECT_EQ(stored(), "system");
    });
    EXPECT_EQ(stored(), "system");
    // Notifications still go out for every change, suppressed or not.
    EXPECT_EQ(posted, (std::vector<L>{L::de, L::nl, L::ja, L::nl, L::ko, L::ja}));
    // The outermost body has returned and the depth is 0 again, so this change is written.
    L::setCurrent(L::it);
    EXPECT_EQ(stored(), "it");
}

TEST_F(LanguageChangeTest, TheDepthFallsBackWhenTheBodyThrows) {
    EXPECT_THROW(L::applyFollowSystem([] { throw std::runtime_error("handler failed"); }),
                 std::runtime_error);
    // If the exception had skipped lowering the depth, this write would be suppressed and the
    // stored value would still be "system".
    L::setCurrent(L::sv);
    EXPECT_EQ(stored(), "sv");
}

TEST_F(LanguageChangeTest, SetCurrentPreloadsTheCatalog) {
    const auto custom = ZembLocalizationStore::customLanguagePacksDirectory();
    std::filesystem::create_directories(custom);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before setCurrent reads it.
    std::ofstream(custom / "da.json") << R"({"Hello": "Hej"})";
    L::setCurrent(L::da);
    std::filesystem::remove(custom / "da.json");
    // Loaded at the change, so the file's removal goes unnoticed.
    EXPECT_EQ(zembText("Hello", "Merhaba", std::nullopt, L::da), "Hej");
}

TEST(ZembLanguageSelection, ComparesAndHashes) {
    using S = ZembLanguageSelection;
    EXPECT_EQ(S::system(), S::system());
    EXPECT_EQ(S::explicitLanguage(L::de), S::explicitLanguage(L::de));
    EXPECT_NE(S::explicitLanguage(L::de), S::explicitLanguage(L::fr));
    // Choosing a language and following the system never compare equal, even if both lead to the
    // same language.
    EXPECT_NE(S::explicitLanguage(L::en), S::system());
    EXPECT_EQ(S::explicitLanguage(L::de).resolvedLanguage(), L::de);
    // A system selection holds no language of its own; it is resolved when asked, under the locale
    // set here.
    SystemLocale locale(Variables{{"LANG", "ko_KR.UTF-8"}});
    EXPECT_EQ(S::system().resolvedLanguage(), L::ko);
    // The repeated explicit German collapses into one element, which needs equal selections to
    // have equal hashes as well.
    std::unordered_set<S> set{S::system(), S::explicitLanguage(L::de), S::explicitLanguage(L::de)};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
