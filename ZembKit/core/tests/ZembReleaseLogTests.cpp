/*
 * Checks how a ZembReleaseLogRecord is read from and written to JSON, which text it offers for a
 * language, and how ZembReleaseLogReader turns a file with one JSON object per line into a list.
 * Conversion of a single record is strict and throws on a wrong type. The reader is lenient: it
 * leaves out lines that do not convert, and gives an empty list for a file it cannot read. The
 * last test applies both to the history shipped with the kit.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Versioning/ZembReleaseLogReader.hpp"
#include "ZembKit/core/Versioning/ZembSemVer.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;

namespace {

// Gives the target versions, not id(), and keeps the order of the records, so comparing the result
// checks the sorting as well.
std::vector<std::string> idsOf(const std::vector<ZembReleaseLogRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(record.toVersion);
    return ids;
}

}  // namespace

TEST(ZembReleaseLogRecord, EmptyObjectGivesDefaults) {
    auto record = nlohmann::json::parse("{}").get<ZembReleaseLogRecord>();
    EXPECT_EQ(record, ZembReleaseLogRecord{});
    EXPECT_EQ(record.fromVersion, "0.0.0");
    EXPECT_EQ(record.toVersion, "1.0.0");
    EXPECT_EQ(record.fromBuild, 0);
    EXPECT_EQ(record.toBuild, 100);
    EXPECT_EQ(record.bumpKind, "patch");
    EXPECT_EQ(record.section, "Changed");
    // The id joins timestamp, app, toVersion and toBuild with hyphens. The first two are empty by
    // default, which leaves the two leading hyphens.
    EXPECT_EQ(record.id(), "--1.0.0-100");
    // A null counts as a missing key and gives the default, while a value of a wrong type is an
    // error.
    auto withNulls =
        nlohmann::json::parse(R"({"app":null,"toBuild":null,"details":null})").get<ZembReleaseLogRecord>();
    EXPECT_EQ(withNulls, ZembReleaseLogRecord{});
}

TEST(ZembReleaseLogRecord, EncodesAllKeysInTheirOrderAndReadsThemBack) {
    // Values follow the order of the struct's fields, where the commit comes last. In the JSON,
    // gitCommit stands before the two i18n maps.
    ZembReleaseLogRecord record{"2026-12-14T05:30:00+00:00",
                                "ZembDNS",
                                "0.9.0",
                                "1.0.0",
                                7,
                                8,
                                "major",
                                "Added",
                                "First",
                                {"a", "b"},
                                {{"en", "First"}, {"tr", "İlk"}},
                                {{"en", {"a", "b"}}},
                                "abc1234"};
    // ordered_json keeps keys in the order they were added. The plain json type sorts them by
    // name, so the exact text below could not be compared with it.
    nlohmann::ordered_json json = record;
    EXPECT_EQ(
        json.dump(),
        R"({"timestamp":"2026-12-14T05:30:00+00:00","app":"ZembDNS","fromVersion":"0.9.0","toVersion":"1.0.0",)"
        R"("fromBuild":7,"toBuild":8,"bumpKind":"major","section":"Added","summary":"First","details":["a","b"],)"
        R"("gitCommit":"abc1234","summary_i18n":{"en":"First","tr":"İlk"},"details_i18n":{"en":["a","b"]}})");
    // Reading goes through plain json, which shows that it does not depend on the order of the
    // keys.
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<ZembReleaseLogRecord>(), record);
    EXPECT_EQ(record.id(), "2026-12-14T05:30:00+00:00-ZembDNS-1.0.0-8");
    EXPECT_EQ(nlohmann::json::parse(R"({"toBuild":1.0,"unknown":[1]})").get<ZembReleaseLogRecord>().toBuild,
              1)
        << "whole numbers count and unknown keys are ignored";
}

TEST(ZembReleaseLogRecord, AWronglyTypedValueFailsTheWholeRecord) {
    // Each text is valid JSON, so the exception comes from the conversion and not from the parser.
    // 1.5 fails although 1.0 is accepted, and 9223372036854775808 is one more than a signed 64-bit
    // integer can hold. One wrong element inside a list or map is enough to fail the record.
    const char* broken[] = {
        R"({"fromBuild":"1"})",
        R"({"toBuild":1.5})",
        R"({"app":5})",
        R"({"details":"one"})",
        R"({"details":["a",2]})",
        R"({"summary_i18n":{"en":1}})",
        R"({"summary_i18n":[["en","x"]]})",
        R"({"details_i18n":{"en":"x"}})",
        R"({"toBuild":9223372036854775808})",
        R"([])",
    };
    for (const char* text : broken)
        EXPECT_THROW(nlohmann::json::parse(text).get<ZembReleaseLogRecord>(), nlohmann::json::exception)
            << text;
}

TEST(ZembReleaseLogRecord, ShortDateIsTheFirstTenCharacters) {
    struct Case {
        std::string timestamp, expected;
    };
    // Characters are counted as a reader sees them, not as bytes. Ğ takes two bytes, and e with a
    // combining accent takes three in two code points, yet each counts as one. Text shorter than
    // ten characters comes back whole.
    const Case cases[] = {
        {"2025-03-01T12:34:56+00:00", "2025-03-01"},
        {"2025-3", "2025-3"},
        {"", ""},
        {"ĞĞĞĞĞĞĞĞĞĞĞĞ", "ĞĞĞĞĞĞĞĞĞĞ"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301xyz",
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},
    };
    for (const Case& c : cases) {
        ZembReleaseLogRecord record;
        record.timestamp = c.timestamp;
        EXPECT_EQ(record.shortDate(), c.expected) << c.timestamp;
    }
}

TEST(ZembReleaseLogRecord, LocalizesThroughParentThenEnglish) {
    struct Case {
        ZembLanguage language;
        std::map<std::string, std::string> summaries;
        std::string expected;
    };
    // The order is the language itself, its parent, English, then the plain field. pt-PT falls
    // back to pt-BR and zh-Hant to zh-Hans, but pt-BR does not fall back to pt-PT. An empty text
    // is passed over like a missing one.
    const Case cases[] = {
        {ZembLanguage::ptPT, {{"pt-BR", "brasileiro"}, {"en", "english"}}, "brasileiro"},
        {ZembLanguage::ptPT, {{"pt-PT", ""}, {"pt-BR", "brasileiro"}, {"en", "english"}}, "brasileiro"},
        {ZembLanguage::ptPT, {{"pt-PT", "europeu"}, {"pt-BR", "brasileiro"}}, "europeu"},
        {ZembLanguage::zhHant, {{"zh-Hans", "简体"}, {"en", "english"}}, "简体"},
        {ZembLanguage::ptBR, {{"pt-PT", "europeu"}, {"en", "english"}}, "english"},
        {ZembLanguage::de, {{"en", "english"}}, "english"},
        {ZembLanguage::de, {{"en", ""}}, "plain"},
        {ZembLanguage::de, {}, "plain"},
    };
    for (const Case& c : cases) {
        ZembReleaseLogRecord record;
        record.summary = "plain";
        record.summaryI18n = c.summaries;
        EXPECT_EQ(record.localizedSummary(c.language), c.expected) << c.language.rawValue();
    }

    ZembReleaseLogRecord record;
    record.details = {"plain"};
    // The empty pt-PT list is skipped just like an empty summary, so the parent's notes are used.
    record.detailsI18n = {{"pt-PT", {}}, {"pt-BR", {"brasileiro"}}, {"en", {"english"}}};
    EXPECT_EQ(record.localizedDetails(ZembLanguage::ptPT), std::vector<std::string>{"brasileiro"});
    EXPECT_EQ(record.localizedDetails(ZembLanguage::fr), std::vector<std::string>{"english"});
    record.detailsI18n.clear();
    EXPECT_EQ(record.localizedDetails(ZembLanguage::fr), std::vector<std::string>{"plain"});
}

TEST(ZembReleaseLogReader, ReadsNewestFirstAndSkipsBadLines) {
    ZembTemporaryHome home;
    fs::path file = home.path() / "release-log.jsonl";
    // Besides good lines there are a Windows line ending, a blank line, an object without its
    // closing brace, a wrongly typed toBuild and a last line with no newline. Only 1.0.1 and 1.0.2
    // are lost.
    writeFile(file, R"({"app":"ZembDNS","toVersion":"1.0.0"})"
                    "\n"
                    R"({"app":"Other","toVersion":"1.1.0"})"
                    "\r\n"
                    "\n"
                    R"({"app":"zembdns","toVersion":"1.0.1")"
                    "\n"
                    R"({"app":"ZEMBDNS","toVersion":"1.0.2","toBuild":"wrong"})"
                    "\n"
                    R"({"app":"ZembDNS","toVersion":"1.0.3"})");
    // Newest first means the file's order reversed, not a sort by version: 1.1.0 stays between
    // 1.0.3 and 1.0.0.
    EXPECT_EQ(idsOf(ZembReleaseLogReader::load(file, std::nullopt)),
              (std::vector<std::string>{"1.0.3", "1.1.0", "1.0.0"}));
    // The app filter ignores case, and leaves out the record of the other app.
    EXPECT_EQ(idsOf(ZembReleaseLogReader::load(file, "zEMBdns")),
              (std::vector<std::string>{"1.0.3", "1.0.0"}));
    EXPECT_TRUE(ZembReleaseLogReader::load(file, "Nobody").empty());

    // Full Unicode lower-casing turns İ into i followed by a combining dot, which is how the
    // filter below is spelled. Turkish rules would give a plain i, and the two would not match.
    writeFile(file, R"({"app":"İSTANBUL"})"
                    "\n");
    EXPECT_EQ(ZembReleaseLogReader::load(file, "i̇stanbul").size(), 1u)
        << "lower-cased without the user's locale";

    // The byte FF can never occur in UTF-8, so the parser refuses that line and the list is empty,
    // as it is for an empty file.
    for (std::string_view contents : {std::string_view(""), std::string_view("{\"app\":\"\xFF\"}\n")}) {
        writeFile(file, contents);
        EXPECT_TRUE(ZembReleaseLogReader::load(file, std::nullopt).empty());
    }
    EXPECT_TRUE(ZembReleaseLogReader::load(home.path() / "missing.jsonl", std::nullopt).empty());
    EXPECT_TRUE(ZembReleaseLogReader::load(home.path(), std::nullopt).empty())
        << "a folder is unreadable, not an error";
}

TEST(ZembReleaseLogReader, BundledHistory) {
    ZembTemporaryHome home;
    // Neither a missing resource folder nor a folder without the log is an error; both give an
    // empty history.
    EXPECT_TRUE(ZembReleaseLogReader::loadBundled("ZembDNS", std::nullopt).empty());
    EXPECT_TRUE(ZembReleaseLogReader::loadBundled("ZembDNS", home.path()).empty());
    writeFile(home.path() / "release-log.jsonl", R"({"app":"ZembDNS"})"
                                                 "\n");
    EXPECT_EQ(ZembReleaseLogReader::loadBundled("ZembDNS", home.path()).size(), 1u);

    // The history shipped with the kit: every line a record of this product, every step
    // one the release policy allows, each with English and Turkish notes.
    auto resources = ZembPaths::resourceDirectory("ZembKit");
    // The value is dereferenced on the next line, so the test has to stop here if there is none.
    ASSERT_TRUE(resources.has_value());
    std::ifstream shipped(*resources / "release-log.jsonl");
    // Counts the non-empty lines without the reader's help. An equal number of records then shows
    // that no line was dropped as broken or as belonging to another app.
    std::size_t lines = 0;
    for (std::string line; std::getline(shipped, line);)
        lines += line.empty() ? 0 : 1;
    // Leaving out the second argument is not the same as passing nullopt as above: here the
    // shipped log is found.
    auto records = ZembReleaseLogReader::loadBundled("ZembDNS");
    ASSERT_GT(records.size(), 0u);
    EXPECT_EQ(records.size(), lines);
    for (const auto& record : records) {
        SCOPED_TRACE(record.id());
        EXPECT_EQ(record.app, "ZembDNS");
        auto kind = ZembVersionBumpKind::fromRaw(record.bumpKind);
        // An unknown kind ends the test, because *kind is read next.
        ASSERT_TRUE(kind.has_value());
        EXPECT_NO_THROW(ZembSemVer::validateTransition(ZembSemVer::parse(record.fromVersion),
                                                       ZembSemVer::parse(record.toVersion), *kind));
        // Builds may stay the same between two versions but must not go down.
        EXPECT_LE(record.fromBuild, record.toBuild);
        EXPECT_FALSE(record.localizedSummary(ZembLanguage::tr).empty());
        // A missing Turkish text falls back to English, so being non-empty is not enough; it must
        // also differ from the English one.
        EXPECT_NE(record.localizedSummary(ZembLanguage::tr), record.localizedSummary(ZembLanguage::en));
        EXPECT_EQ(record.localizedDetails(ZembLanguage::tr).size(), record.details.size());
    }
}
