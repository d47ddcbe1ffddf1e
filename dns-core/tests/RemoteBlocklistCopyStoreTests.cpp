#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"

namespace {

constexpr std::string_view listID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

RemoteBlocklistCopyStore::TimePoint at(std::string_view text) { return *ZembISO8601::parse(text); }

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[digest[index] >> 4];
        hex += digits[digest[index] & 0x0F];
    }
    return hex;
}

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

// The grammar leaves a hosts file's own names out of hosts and bare lines only; in the
// other forms they are rules like any other, so a copy holding them is a copy that reads.
TEST(RemoteBlocklistCopyStore, AHostsFilesOwnNameKeptByTheGrammarIsKeptByTheCopy) {
    enum class Set { none, exactBlocks, suffixBlocks, exactAllows, suffixAllows };
    const struct {
        std::string line;
        Set set;  // where the grammar puts `name`; none: it keeps nothing of the line
        std::string name;
    } cases[] = {
        {"||localhost.localdomain^", Set::suffixBlocks, "localhost.localdomain"},
        {"@@||Localhost.Localdomain.^", Set::suffixAllows, "localhost.localdomain"},
        {"=0.0.0.0", Set::exactBlocks, "0.0.0.0"},
        {"@@=0.0.0.0", Set::exactAllows, "0.0.0.0"},
        {"*.localhost.localdomain", Set::suffixBlocks, "localhost.localdomain"},
        {"||0.0.0.0^$third-party", Set::suffixBlocks, "0.0.0.0"},
        {"localhost.localdomain", Set::none, ""},
        {"0.0.0.0 0.0.0.0 localhost.localdomain", Set::none, ""},
    };
    const ZembTemporaryHome home;
    const RemoteBlocklistCopyStore store(home.path());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        const ParsedBlocklistRules downloaded = BlocklistEngine::parseRules("||ads.example^\n" + testCase.line + "\n");
        const DomainNameSet* sets[] = {nullptr, &downloaded.exactBlocks, &downloaded.suffixBlocks,
                                       &downloaded.exactAllows, &downloaded.suffixAllows};
        EXPECT_EQ(downloaded.totalRuleCount(), testCase.set == Set::none ? 1 : 2);
        if (testCase.set != Set::none)
            EXPECT_TRUE(sets[static_cast<int>(testCase.set)]->contains(testCase.name));

        store.save(listID, downloaded, at("2026-12-16T22:18:18Z"));
        const RemoteBlocklistCopyStore::Reading reading = store.read(listID);
        EXPECT_EQ(reading.problem.value_or(""), "");
        ASSERT_TRUE(reading.copy);
        EXPECT_FALSE(reading.copy->previousForm);
        EXPECT_EQ(reading.copy->rules.exactBlocks, downloaded.exactBlocks);
        EXPECT_EQ(reading.copy->rules.suffixBlocks, downloaded.suffixBlocks);
        EXPECT_EQ(reading.copy->rules.exactAllows, downloaded.exactAllows);
        EXPECT_EQ(reading.copy->rules.suffixAllows, downloaded.suffixAllows);
    }
}

// The previous release wrote no closing line. Its copies read as they were written (the
// two header lines, then rule lines of the writer's forms, each ending with a newline),
// and written again they are sealed copies of the same rules; anything else is refused.
TEST(RemoteBlocklistCopyStore, APreviousReleaseCopyReadsOnlyInItsWritersForm) {
    // What the previous release wrote for "=exact.example", "||ads.example^",
    // "||localhost.localdomain^", "@@=shop.example" and "@@||cdn.example^".
    const std::string header = "# ZembDNS copy of a downloaded blocklist\n# fetched 2026-12-16T22:18:18Z\n";
    const std::string previous = header +
                                 "=exact.example\n||ads.example^\n||localhost.localdomain^\n@@=shop.example\n"
                                 "@@||cdn.example^\n";
    const struct {
        const char* what;
        std::string text;
        std::int64_t rules;   // -1: refused
        std::string problem;  // for a refusal
    } cases[] = {
        {"as written", previous, 5, ""},
        {"an empty list", header, 0, ""},
        {"cut at a line's end", previous.substr(0, previous.find("||localhost")), 2, ""},
        {"cut inside its last line", previous.substr(0, previous.size() - 1), -1,
         "it ends inside line 7 (cut short)"},
        {"cut inside a name", previous.substr(0, previous.find(".example")), -1, "it ends inside line 3 (cut short)"},
        {"cut inside the fetch time", header.substr(0, header.size() - 2), -1, "it ends inside line 2 (cut short)"},
        {"a hosts line", previous + "0.0.0.0 co.uk\n", -1, "line 8 is no rule this program writes"},
        {"a wildcard line", header + "*.co.uk\n", -1, "line 3 is no rule this program writes"},
        {"a blank line", header + "\n||co.uk^\n", -1, "line 3 is no rule this program writes"},
        {"a comment", header + "! co.uk\n", -1, "line 3 is no rule this program writes"},
        {"CRLF", header + "||co.uk^\r\n", -1, "line 3 is no rule this program writes"},
        {"a name twice", previous + "||ads.example^\n", -1, "line 8 is no rule this program writes"},
        {"a name not in its normal form", header + "||Co.UK^\n", -1, "line 3 is no rule this program writes"},
        {"an option", header + "||co.uk^$important\n", -1, "line 3 is no rule this program writes"},
        {"the fetch time spelt otherwise",
         "# ZembDNS copy of a downloaded blocklist\n# fetched 2026-12-16T22:18:18+00:00\n||co.uk^\n", -1,
         "it has no fetch time"},
        {"a closing line cut short", previous + "# end 5 rules", -1, "it ends inside line 8 (cut short)"},
        {"a closing line that does not match", previous + "# end 5 rules, sha256 00\n", -1,
         "its closing line does not match its rules"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        std::string problem;
        const auto copy = RemoteBlocklistCopyStore::decode(testCase.text, problem);
        if (testCase.rules < 0) {
            EXPECT_FALSE(copy);
            EXPECT_EQ(problem, testCase.problem);
            continue;
        }
        ASSERT_TRUE(copy) << problem;
        EXPECT_TRUE(copy->previousForm);
        EXPECT_EQ(copy->fetchedAt, at("2026-12-16T22:18:18Z"));
        EXPECT_EQ(copy->rules.totalRuleCount(), testCase.rules);
        EXPECT_EQ(copy->rules, BlocklistEngine::parseRules(testCase.text)) << "what the grammar reads there";

        // Written again: the same lines under the current marker, sealed, which reads as a
        // copy of the current form, and writing that again changes nothing.
        const std::string sealed = RemoteBlocklistCopyStore::encode(copy->rules, copy->fetchedAt);
        const std::string lines = testCase.text.substr(testCase.text.find('\n'));
        EXPECT_TRUE(sealed.starts_with("# ZembDNS copy of a downloaded blocklist, sealed" + lines));
        EXPECT_TRUE(sealed.substr(sealed.find('\n') + lines.size())
                        .starts_with("# end " + std::to_string(testCase.rules) + " rules, sha256 "));
        const auto again = RemoteBlocklistCopyStore::decode(sealed);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->previousForm);
        EXPECT_EQ(again->rules, copy->rules);
        EXPECT_EQ(RemoteBlocklistCopyStore::encode(again->rules, again->fetchedAt), sealed);
    }
}

// A copy of the current form carries a marker the previous release never wrote, so one
// that lost its end cannot pass for the previous release's copy: cut at any line's end it
// is refused, even where the rules left would block more (the allows come last). A whole
// copy sealed under the previous release's marker (what the build before wrote) reads,
// to be written again.
TEST(RemoteBlocklistCopyStore, ACurrentCopyCutAtALinesEndIsRefused) {
    const ParsedBlocklistRules rules =
        BlocklistEngine::parseRules("||hostile.test^\n=exact.test\n@@||good.hostile.test^\n@@=fine.exact.test\n");
    const std::string whole = RemoteBlocklistCopyStore::encode(rules, at("2026-12-16T22:18:18Z"));
    ASSERT_TRUE(whole.starts_with("# ZembDNS copy of a downloaded blocklist, sealed\n# fetched 2026-12-16T22:18:18Z\n"));
    int cuts = 0;
    for (std::size_t end = whole.find('\n'); end + 1 < whole.size(); end = whole.find('\n', end + 1)) {
        const std::string cut = whole.substr(0, end + 1);
        SCOPED_TRACE(cut);
        std::string problem;
        EXPECT_FALSE(RemoteBlocklistCopyStore::decode(cut, problem));
        EXPECT_EQ(problem, ++cuts == 1 ? "it ends inside line 2 (cut short)"
                                       : "it ends before its closing line (cut short)");
    }
    EXPECT_EQ(cuts, 6);

    // The same rules sealed under the previous release's marker, and that text's own
    // closing line swapped in: the checksum covers the marker.
    const std::string lines = whole.substr(whole.find('\n') + 1, whole.rfind("# end ") - whole.find('\n') - 1);
    const std::string body = "# ZembDNS copy of a downloaded blocklist\n" + lines;
    std::string problem;
    EXPECT_FALSE(RemoteBlocklistCopyStore::decode(body + whole.substr(whole.rfind("# end ")), problem));
    EXPECT_EQ(problem, "its closing line does not match its rules");
    const std::string betweenReleases = body + "# end 4 rules, sha256 " + sha256Hex(body) + "\n";
    const auto copy = RemoteBlocklistCopyStore::decode(betweenReleases, problem);
    ASSERT_TRUE(copy) << problem;
    EXPECT_TRUE(copy->previousForm);
    EXPECT_EQ(copy->rules, rules);
    EXPECT_EQ(RemoteBlocklistCopyStore::encode(copy->rules, copy->fetchedAt), whole);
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
