/*
 * Checks how product names in many spellings are turned into an identity, and how an identity is
 * written to JSON and read back. Two tables drive it: the list of case names, from which spellings
 * are generated, and hand-picked inputs with their results. Helper functions run both tables under
 * the locale the program starts with and again under a Turkish one. The last test replaces the
 * process-wide main bundle, so it saves the old one first and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"

namespace {

using Identity = ZembAppIdentity;

// The products in their fixed order, by case name.
// clang-format off
const char* const caseNames[] = {
    "zembDesk", "zembShuttle", "zembScrub", "zembSorter", "zembRelabel", "zembStash", "zembLaunch", "zembClip", "zembPad", "zembNotePlus",
    "zembFind", "zembFlow", "zembStage", "zembTab", "zembPop", "zembNotch", "zembFocus", "zembTask", "zembWake", "zembTweak",
    "zembTools", "zembUpdate", "zembZip", "zembMind", "zembMail", "zembSheet", "zembFinder", "rivaVivu", "zembView", "zembShot",
    "zembCam", "zembStudio", "zembCut", "zembPlay", "zembConvert", "zembPDF", "zembRead", "zembMixer", "zembMusic", "zembVoice",
    "zembWave", "zembCanvas", "zembDesign", "zembPhoto", "zembGameStudio", "zembTV", "zembClean", "vidoREV", "zembPulse", "zembKill",
    "zembVolt", "zembDisplay", "zembInput", "zembAgentBrowser", "zembRemote", "zembLink", "zembBeam", "zembNet", "zembDNS", "zembProxy",
    "zembTor", "zembDownloader", "zembTorrent", "zembMan", "zembTerm", "zembDB", "zembServe", "zembPass", "zembContainer", "zembDisk",
    "zembGit", "zembWall", "zembVM", "zembPhone", "zembRescue", "zembSMART", "zembVPN", "zembBackup", "zembShield",
};
// clang-format on

std::string asciiLower(std::string text) {
    // Changes the bytes from A to Z alone: 'D' is 'A' + 3 and becomes 'a' + 3. std::tolower
    // follows the C locale, which a test here switches to Turkish, and the expected names must not
    // shift with it.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct ResolveRow {
    const char* name;
    std::optional<Identity> expected;
};

// Letter case, blanks and punctuation do not count. Between dots, the last part with any text
// decides: "a.zembnote." goes by "zembnote", while "zembdns.app" goes by "app" and names nothing.
// Some products also answer to aliases, such as "zembbrowser". The literal in the last row is
// split because a hex escape takes in the hex digits that follow it, so the d of "dns" would
// become part of the escape.
const ResolveRow resolveRows[] = {
    {"ruv.idazezodu.zembdns", Identity::zembDNS},
    {"ZembDNS", Identity::zembDNS},
    {"Zemb DNS", Identity::zembDNS},
    {"zemb-dns", Identity::zembDNS},
    {"zembdns", Identity::zembDNS},
    {"ZEMBDNS", Identity::zembDNS},
    {"ruv.idazezodu.zembshuttle", Identity::zembShuttle},
    {"Zemb Shut", Identity::zembShuttle},
    {"a.zembnote.", Identity::zembNotePlus},
    {"zemb_scrubber", Identity::zembScrub},
    {"ZembScrubView", Identity::zembScrub},
    {"zembagentbrowser", Identity::zembAgentBrowser},
    {"zembbrowser", Identity::zembAgentBrowser},
    {"Zemb SMART!", Identity::zembSMART},
    {"ZEMBDISK", Identity::zembDisk},
    {"ZEMB PILOT", std::nullopt},
    {"", std::nullopt},
    {"...", std::nullopt},
    {"zembrakor", std::nullopt},
    {"ruv.idazezodu.zembdns.v2", std::nullopt},
    {"zembdns.app", std::nullopt},
    {"zembdnş", std::nullopt},
    {"zemb\xff" "dns", Identity::zembDNS},  // a stray non-UTF-8 byte is dropped like punctuation
};

void expectResolveTable() {
    // EXPECT and not ASSERT, so one wrong row does not hide the others.
    for (const ResolveRow& row : resolveRows)
        EXPECT_EQ(Identity::resolve(row.name), row.expected) << '"' << row.name << '"';
}

void expectEveryProductResolves() {
    const auto& all = Identity::allCases();
    // Indexing caseNames below relies on equal sizes, so a mismatch stops here. The ASSERT returns
    // from this helper alone; the calling test goes on.
    ASSERT_EQ(all.size(), std::size(caseNames));
    for (std::size_t index = 0; index < all.size(); ++index) {
        const std::string caseName = caseNames[index];
        const std::string raw = asciiLower(caseName);
        const Identity identity = all[index];
        EXPECT_EQ(identity.caseName(), caseName);
        EXPECT_EQ(identity.rawValue(), raw);
        EXPECT_EQ(identity.id(), raw);
        EXPECT_EQ(Identity::fromRaw(raw), identity);
        // Four spellings for a product, and a fifth if its name begins with "zemb": "zembPDF"
        // gives "Zemb PDF". "rivaVivu" and "vidoREV" stay at four.
        std::vector<std::string> names = {raw, caseName, asciiUpper(caseName), "ruv.idazezodu." + raw};
        if (caseName.rfind("zemb", 0) == 0)
            names.push_back("Zemb " + caseName.substr(4));  // "Zemb DNS"
        for (const std::string& name : names)
            EXPECT_EQ(Identity::resolve(name), identity) << name;
    }
}

// Switches the C and C++ locales for one scope and puts both back afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : previousGlobal_(std::locale()) {
        // A null name asks for the current C locale without changing it. The answer is copied at
        // once, because a later setlocale call may overwrite the buffer it points to.
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            previousC_ = current;
        // setlocale returns null and changes nothing when the locale is not installed. std::locale
        // would throw for such a name, so the C++ side is switched after the C side has succeeded.
        active_ = std::setlocale(LC_ALL, name) != nullptr;
        if (active_)
            std::locale::global(std::locale(name));
    }
    ~LocaleScope() {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousGlobal_);
    }
    // Has to be asked before testing: after a failed switch the checks would run under the old
    // locale and prove nothing.
    bool active() const { return active_; }

private:
    std::locale previousGlobal_;
    std::string previousC_ = "C";
    bool active_ = false;
};

}  // namespace

TEST(ZembAppIdentity, ListsTheProductsInTheirFixedOrder) {
    expectEveryProductResolves();
    EXPECT_EQ(Identity::allCases().front(), Identity::zembDesk);
    EXPECT_EQ(Identity::allCases()[58], Identity::zembDNS);
    EXPECT_EQ(Identity::allCases().back(), Identity::zembShield);
    EXPECT_EQ(Identity::zembBrowser, Identity::zembAgentBrowser);
}

TEST(ZembAppIdentity, ResolvesNamesLikeTheTable) { expectResolveTable(); }

TEST(ZembAppIdentity, ResolvesTheSameUnderATurkishLocale) {
    // Turkish lower-cases "I" to a dotless "ı"; a locale-dependent fold would lose ZEMBDISK.
    LocaleScope turkish("tr_TR.UTF-8");
    ASSERT_TRUE(turkish.active()) << "the tr_TR.UTF-8 locale is not installed (locale-gen tr_TR.UTF-8)";
    expectEveryProductResolves();
    expectResolveTable();
}

TEST(ZembAppIdentity, RawValuesAreExactAndAliasesBelongToResolveOnly) {
    EXPECT_EQ(Identity::fromRaw("zembdns"), Identity::zembDNS);
    // resolve accepts "zembbrowser" and "ZembDNS" in the table above, but as raw values they are
    // refused, as is a correct name with a leading blank.
    for (const char* notRaw : {"ZembDNS", "zembDNS", "zembbrowser", "zembshut", " zembdns", ""})
        EXPECT_FALSE(Identity::fromRaw(notRaw)) << notRaw;
}

TEST(ZembAppIdentity, IsWrittenAsItsRawStringAndReadStrictly) {
    nlohmann::json written = Identity(Identity::zembGameStudio);
    EXPECT_EQ(written, nlohmann::json("zembgamestudio"));
    EXPECT_EQ(nlohmann::json("zembdns").get<Identity>(), Identity::zembDNS);
    // A string that is no raw value and a value that is no string fail with different error types.
    // 58 is the position of zembDNS in the list, yet a number is not taken as an index.
    EXPECT_THROW(nlohmann::json("ZembDNS").get<Identity>(), nlohmann::json::other_error);
    EXPECT_THROW(nlohmann::json(58).get<Identity>(), nlohmann::json::type_error);
}

TEST(ZembAppIdentity, CurrentFollowsTheRegisteredNamesThenTheExecutable) {
    const ZembBundle saved = ZembBundle::main();
    // The executable's name is the last thing current falls back on. It must name no product, or
    // the final case below could not come out empty.
    EXPECT_EQ(Identity::executableName(), "ZembKitCoreTests");  // this test program

    ZembBundle::setMain({"ruv.idazezodu.zembdns", "ZembDNS"});
    EXPECT_EQ(Identity::current(), Identity::zembDNS);
    ZembBundle::setMain({"ruv.idazezodu.helper", "Zemb Shut"});
    EXPECT_EQ(Identity::current(), Identity::zembShuttle) << "the name when the identifier names nothing";
    ZembBundle::setMain({"ruv.idazezodu.helper", "Helper"});
    EXPECT_FALSE(Identity::current()) << "neither the names nor this test program name a product";
    // setMain acts on the whole process. A failed EXPECT does not return, so this line is also
    // reached after a failed check.
    ZembBundle::setMain(saved);
}
