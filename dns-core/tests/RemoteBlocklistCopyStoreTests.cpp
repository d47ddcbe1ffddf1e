#include <gtest/gtest.h>

#include <string>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"

namespace {

constexpr std::string_view listID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

RemoteBlocklistCopyStore::TimePoint at(std::string_view text) { return *ZembISO8601::parse(text); }

}  // namespace

// What a download parsed is what a copy gives back: every kind of rule, names that only
// the grammar's normal form makes valid, and no comment or ignored line.
TEST(RemoteBlocklistCopyStore, ACopyReadsBackAsTheRulesOfTheDownload) {
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"hosts file", "# title\n0.0.0.0 ads.example tracker.example\n127.0.0.1 localhost\n"},
        {"adblock", "! comment\n||Ads.Example^\n@@||safe.example^\n||x.example^$third-party\n"},
        {"own grammar", "=exact.example\n@@=exact-allow.example\n*.wild.example\nbare.example\n"},
        {"international and underscores", "||xn--bcher-kva.example^\n_dmarc.mail.example\n"},
        {"empty", ""},
    };
    const ZembTemporaryHome home;
    const RemoteBlocklistCopyStore store(home.path());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const ParsedBlocklistRules downloaded = BlocklistEngine::parseRules(testCase.body);
        store.save(listID, downloaded, at("2026-12-16T22:18:18Z"));
        const auto copy = store.load(listID);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->fetchedAt, at("2026-12-16T22:18:18Z"));
        EXPECT_EQ(copy->rules.exactBlocks, downloaded.exactBlocks);
        EXPECT_EQ(copy->rules.suffixBlocks, downloaded.suffixBlocks);
        EXPECT_EQ(copy->rules.exactAllows, downloaded.exactAllows);
        EXPECT_EQ(copy->rules.suffixAllows, downloaded.suffixAllows);
        EXPECT_EQ(copy->rules.totalRuleCount(), downloaded.totalRuleCount());
    }
}

TEST(RemoteBlocklistCopyStore, OnlyTheOwnerReadsACopyAndAWrongFileIsNoCopy) {
    const ZembTemporaryHome home;
    const RemoteBlocklistCopyStore store(home.path() / "data");
    EXPECT_FALSE(store.load(listID)) << "nothing stored yet";
    store.save(listID, BlocklistEngine::parseRules("||a.example^\n"), at("2026-01-02T03:04:05Z"));
    const auto file = *store.fileFor(listID);
    EXPECT_EQ(file.parent_path(), home.path() / "data" / "remote-lists");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // A lower-case id in a hand-edited config.json names the same file.
    std::string lower(listID);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(store.fileFor(lower), file);

    const struct {
        const char* what;
        std::string text;
    } broken[] = {
        {"no marker", "||a.example^\n"},
        {"no fetch time", "# ZembDNS copy of a downloaded blocklist\n||a.example^\n"},
        {"a fetch time that is no date", "# ZembDNS copy of a downloaded blocklist\n# fetched yesterday\n"},
        {"empty", ""},
    };
    for (const auto& testCase : broken) {
        SCOPED_TRACE(testCase.what);
        writeFile(file, testCase.text);
        EXPECT_FALSE(store.load(listID));
    }
    std::filesystem::remove(file);
    std::filesystem::create_symlink(home.path() / "elsewhere", file);
    writeFile(home.path() / "elsewhere", RemoteBlocklistCopyStore::encode({}, at("2026-01-02T03:04:05Z")));
    EXPECT_FALSE(store.load(listID)) << "a link is not followed";

    store.remove(listID);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    store.remove(listID);  // nothing there: no error

    // An id that is no UUID names no file at all.
    for (const char* id : {"../config", "", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F/../x"}) {
        EXPECT_FALSE(store.fileFor(id)) << id;
        EXPECT_FALSE(store.load(id)) << id;
        EXPECT_THROW(store.save(id, {}, at("2026-01-02T03:04:05Z")), std::invalid_argument) << id;
    }
}

// What a save killed midway left goes; files of any other name stay.
TEST(RemoteBlocklistCopyStore, TheSweepRemovesOnlyTheTemporaryFilesOfASave) {
    const ZembTemporaryHome home;
    const RemoteBlocklistCopyStore store(home.path());
    store.save(listID, BlocklistEngine::parseRules("||a.example^\n"), at("2026-01-02T03:04:05Z"));
    const std::string id(listID);
    const struct {
        std::string name;
        bool swept;
    } files[] = {
        {"." + id + ".rules.partial", true},
        {"." + id + ".rules.backup", false},
        {"." + id + ".rules.a1B2c3", false},
        {".notes.rules.partial", false},
        {id + ".rules.partial", false},
        {"readme.txt", false},
    };
    for (const auto& file : files)
        writeFile(store.folder() / file.name, "left behind");
    store.sweepAbandonedTemporaryFiles();
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(store.folder() / file.name), !file.swept) << file.name;
    EXPECT_TRUE(store.load(listID)) << "the copy itself stays";
    // A save finds a killed save's file of its own id in its way, and writes all the same.
    writeFile(store.folder() / ("." + id + ".rules.partial"), "left behind");
    store.save(listID, BlocklistEngine::parseRules("||b.example^\n"), at("2026-01-02T03:04:06Z"));
    EXPECT_TRUE(store.load(listID)->rules.suffixBlocks.contains("b.example"));
    EXPECT_FALSE(std::filesystem::exists(store.folder() / ("." + id + ".rules.partial")));
    RemoteBlocklistCopyStore(home.path() / "none").sweepAbandonedTemporaryFiles();  // no folder: nothing to do
}
