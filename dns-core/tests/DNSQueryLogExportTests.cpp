/*
 * Checks what DNSConfigStore turns a query log into, how a live tile is built and published, and
 * how user-chosen files are written. Entries start from one fixed baseline that a test adjusts;
 * the exporters render them, and a Python run reads both files back and hands the result to the
 * test as one JSON value. CSV and JSON are compared side by side because they treat the same entry
 * differently: CSV guards and rounds, JSON keeps the raw values. The tile tests follow a tile from
 * its inputs to the file and back through the bus. The last test puts three unrelated writers
 * through the same set of awkward destinations.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/EncryptedDNSProfileGenerator.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The column order is repeated as a list in ExportsReadBackInPython, and rows are indexed by
// position there (1 is the domain, 3 the action), so a new or moved column has to be changed in
// these places together.
const char* const header =
    "timestamp,domain,record_type,action,response_code,latency_ms,upstream,matched_rule,category,answers";

// Gives every entry the same id and timestamp, so tests that depend on time or order must change
// them afterwards. The unset rule and category are deliberate inputs too: they become empty CSV
// fields and missing JSON keys. The parse result is dereferenced unchecked, so the literal must
// stay a valid timestamp.
DNSQueryLogEntry entry(std::string domain, DNSQueryAction action = DNSQueryAction::allowed) {
    return DNSQueryLogEntry{
        .id = "6F9619FF-8B86-4011-B42D-00C04FC964FF",
        .timestamp = *ZembISO8601::parse("2026-12-14T10:15:07.123Z"),
        .domain = std::move(domain),
        .recordType = "A",
        .action = action,
        .responseCode = "NOERROR",
        .answers = {},
        .latencyMs = 0,
        .upstreamName = "Cloudflare 1.1.1.1",
        .matchedRule = std::nullopt,
        .categoryName = std::nullopt,
        .clientAddress = "127.0.0.1",
    };
}

// Both exports read back by Python's csv and json modules, the way spreadsheet and
// script users read them; the CSV must also decode as strict UTF-8.
json readBackWithPython(const std::vector<DNSQueryLogEntry>& entries) {
    ZembTestFolder folder("dns-export");
    const fs::path csvPath = fs::path(folder.path()) / "zembdns-queries.csv";
    const fs::path jsonPath = fs::path(folder.path()) / "zembdns-queries.json";
    writeFile(csvPath, DNSConfigStore::exportLogsCSV(entries));
    writeFile(jsonPath, DNSConfigStore::exportLogsJSON(entries));
    // newline='' leaves line breaks inside quoted fields untranslated, so a field such as
    // "\r\nline" comes back exactly as exported. The strict options turn malformed quoting or
    // invalid UTF-8 into a Python exception, which shows up as a non-zero exit code. With -c,
    // sys.argv[0] is "-c" itself, so the two paths are argv[1] and argv[2].
    const char* script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
        "    rows = list(csv.reader(f, strict=True))\n"
        "with open(sys.argv[2], encoding='utf-8') as f:\n"
        "    data = json.load(f)\n"
        "print(json.dumps({'csv': rows, 'json': data}))\n";
    ZembTestRunResult result = zembTestRun({ZEMB_PYTHON, "-c", script, csvPath.string(), jsonPath.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Output that does not parse becomes a null value instead of ending the test here. Callers
    // therefore check the type or the sizes before they index into the rows.
    return ZembJSON::parse(result.output).value_or(json());
}

TEST(DNSQueryLogExportTests, CSVFieldsAreQuotedAndGuardedAgainstFormulas) {
    // The expected field includes its surrounding quotes. A leading sign, at sign, tab or carriage
    // return gets an apostrophe inside the quotes, so "+1" becomes "'+1" between them. The same
    // character further in, as in "x-y", is left alone, and an empty text stays an empty quoted
    // field without a guard.
    struct Case {
        std::string text;
        std::string field;
    } cases[] = {
        {"example.com", "\"example.com\""},
        {"", "\"\""},
        {"-x.test", "\"'-x.test\""},
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"+1", "\"'+1\""},
        {"@cmd", "\"'@cmd\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        // Judged on the first code point: a line break pair or a combining mark after
        // the sign does not hide it.
        {"\r\n=1", "\"'\r\n=1\""},
        {"=\u0301x", "\"'=\u0301x\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a,b\nc", "\"a,b\nc\""},
        {"x-y", "\"x-y\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DNSConfigStore::csvSafeField(c.text), c.field) << c.text;
}

TEST(DNSQueryLogExportTests, ExportsReadBackInPython) {
    // Gathers the cases where the formats part ways: a guarded domain and rule, a latency that CSV
    // rounds from 12.3456 to 12.346, and two answers that CSV joins with "; " into one field whose
    // inner quotes are doubled.
    DNSQueryLogEntry first = entry("-x.test", DNSQueryAction::blocked);
    first.responseCode = "NXDOMAIN";
    first.latencyMs = 12.3456;
    first.matchedRule = "=cmd";
    first.categoryName = "ads";
    first.answers = {"\"quoted\" text", "1.2.3.4"};
    // Leaves rule, category and answers empty, and puts line breaks and a comma into fields, so a
    // reader that split on raw newlines or commas would find the wrong number of rows or columns.
    DNSQueryLogEntry second = entry("=\u0301x.test", DNSQueryAction::rewritten);
    second.upstreamName = "\r\nline";
    second.responseCode = "a,b\nc";
    // Holds three invalid UTF-8 sequences: 0xFF and 0xFE can't occur in UTF-8, and 0xC3 announces
    // a second byte that doesn't follow. Each must turn into one U+FFFD, in CSV as well as JSON,
    // or the strict decoding in Python would fail.
    DNSQueryLogEntry third = entry(std::string("bad\xff\xfe") + "name.test\xc3", DNSQueryAction::failed);
    third.timestamp = *ZembISO8601::parse("2026-12-14T10:14:00Z");

    const std::string csv = DNSConfigStore::exportLogsCSV({first, second, third});
    EXPECT_EQ(csv.substr(0, csv.find('\n')), header);
    EXPECT_EQ(csv.back(), '\n');
    // The first carriage return in the text has to be the one inside the second entry's upstream.
    // Had the header or the first row ended in CRLF, the left side would give a smaller offset.
    EXPECT_EQ(csv.find('\r'), csv.find("\r\nline"));  // no carriage return of its own
    // Every field quoted, even those without a comma.
    EXPECT_NE(csv.find("\n\"2026-12-14T10:15:07.123Z\",\"'-x.test\",\"A\",\"blocked\",\"NXDOMAIN\",\"12.346\","
                       "\"Cloudflare 1.1.1.1\",\"'=cmd\",\"ads\",\"\"\"quoted\"\" text; 1.2.3.4\"\n"),
              std::string::npos)
        << csv;

    json back = readBackWithPython({first, second, third});
    ASSERT_TRUE(back.is_object()) << back.dump();
    const json& rows = back["csv"];
    // One header row plus three entries. This has to stop the test on a mismatch, because the
    // checks below index up to rows[3].
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], json({"timestamp", "domain", "record_type", "action", "response_code", "latency_ms",
                             "upstream", "matched_rule", "category", "answers"}));
    // The reader has removed the outer quotes and undone the doubling, but the guard apostrophe
    // remains, since it is part of the field's data.
    EXPECT_EQ(rows[1], json({"2026-12-14T10:15:07.123Z", "'-x.test", "A", "blocked", "NXDOMAIN", "12.346",
                             "Cloudflare 1.1.1.1", "'=cmd", "ads", "\"quoted\" text; 1.2.3.4"}));
    EXPECT_EQ(rows[2], json({"2026-12-14T10:15:07.123Z", "'=\u0301x.test", "A", "rewritten", "a,b\nc", "0.000",
                             "'\r\nline", "", "", ""}));
    EXPECT_EQ(rows[3][1], "bad\uFFFD\uFFFDname.test\uFFFD");
    EXPECT_EQ(rows[3][3], "failed");

    const json& objects = back["json"];
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["domain"], "-x.test");  // no guard in JSON
    // JSON timestamps are in whole seconds, while the CSV row for the same entry keeps the
    // milliseconds (07.123Z).
    EXPECT_EQ(objects[0]["timestamp"], "2026-12-14T10:15:07Z");
    // The latency stays a number at full precision here, unlike the three decimals of the CSV.
    EXPECT_EQ(objects[0]["latencyMs"], 12.3456);
    EXPECT_EQ(objects[0]["matchedRule"], "=cmd");
    EXPECT_EQ(objects[0]["id"], "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    EXPECT_EQ(objects[0]["clientAddress"], "127.0.0.1");
    EXPECT_EQ(objects[1]["action"], "rewritten");
    // Unset values must be left out rather than written as null; contains() would return true for
    // a key holding null.
    EXPECT_FALSE(objects[1].contains("matchedRule"));
    EXPECT_FALSE(objects[1].contains("categoryName"));
    EXPECT_EQ(objects[2]["domain"], "bad\uFFFD\uFFFDname.test\uFFFD");
    EXPECT_EQ(objects[2]["timestamp"], "2026-12-14T10:14:00Z");

    // Pretty with sorted keys.
    const std::string text = DNSConfigStore::exportLogsJSON({first});
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_LT(text.find("\"action\""), text.find("\"answers\""));
    EXPECT_LT(text.find("\"id\""), text.find("\"latencyMs\""));
}

TEST(DNSQueryLogExportTests, EmptyAndFullLogs) {
    // An empty log still gives usable files: a header line with its newline, and an empty array.
    // The parse result is an optional, so text that failed to parse would compare unequal to the
    // array.
    EXPECT_EQ(DNSConfigStore::exportLogsCSV({}), std::string(header) + "\n");
    EXPECT_EQ(ZembJSON::parse(DNSConfigStore::exportLogsJSON({})), json::array());

    // The application's whole log: 500 entries, newest first, kept in that order.
    std::vector<DNSQueryLogEntry> log;
    for (int i = 0; i < 500; ++i) {
        DNSQueryLogEntry item = entry("n" + std::to_string(i) + ".test");
        // Each entry is one second older than the one before, so entry 499 lies 8 minutes 19
        // seconds back, at 10:06:48.123. Index order and newest-first order are then the same.
        item.timestamp -= std::chrono::seconds(i);
        log.push_back(item);
    }
    json back = readBackWithPython(log);
    // The CSV count includes the header, so log entry i is CSV row i + 1 but JSON element i.
    ASSERT_EQ(back["csv"].size(), 501u);
    ASSERT_EQ(back["json"].size(), 500u);
    for (int i : {0, 1, 250, 499}) {
        EXPECT_EQ(back["csv"][i + 1][1], "n" + std::to_string(i) + ".test");
        EXPECT_EQ(back["json"][i]["domain"], "n" + std::to_string(i) + ".test");
    }
}

TEST(DNSQueryLogExportTests, ALatencyWithoutJSONFormFailsTheJSONExportOnly) {
    // JSON has no NaN, and nlohmann's dump on its own would write null for it. The JSON export
    // must throw instead of passing off a missing latency as data, while the CSV export still
    // delivers the row.
    DNSQueryLogEntry broken = entry("x.test");
    broken.latencyMs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(DNSConfigStore::exportLogsJSON({broken}), nlohmann::json::exception);
    EXPECT_NE(DNSConfigStore::exportLogsCSV({broken}).find("\"x.test\""), std::string::npos);
}

TEST(DNSQueryLogExportTests, LiveTileContents) {
    using Tone = ZembLiveActivityTile::Tone;
    // The ratio is a percentage that becomes a progress from 0 to 1: 12.5 gives 0.125, 150 is
    // capped at 1, and -3 becomes 0. NaN must give 0 as well, which needs care because ordered
    // comparisons with NaN are false. With the shield off, the tone is warning whether or not it
    // is running, and the blocked count (5 in the third case) gives way to "Shield Paused".
    struct Case {
        bool shield, running;
        std::int64_t blocked;
        NetworkProfileKind profile;
        double ratio;
        const char* titleEN;
        const char* titleTR;
        const char* primary;
        const char* secondary;
        double progress;
        const char* symbol;
        Tone tone;
    } cases[] = {
        {true, false, 1234, NetworkProfileKind::publicCafe, 12.5, "DNS Shield Active", "DNS Kalkanı Aktif",
         "1234 blocked \u00B7 Quad9 9.9.9.9", "public-cafe", 0.125, "lock.shield.fill", Tone::neutral},
        {true, true, 1234567, NetworkProfileKind::home, 150, "DNS Shield Active", "DNS Kalkanı Aktif",
         "1234567 blocked \u00B7 Quad9 9.9.9.9", "home", 1, "lock.shield.fill", Tone::active},
        {false, true, 5, NetworkProfileKind::office, -3, "DNS Shield Paused", "DNS Kalkanı Duraklatıldı",
         "Shield Paused \u00B7 Quad9 9.9.9.9", "office", 0, "shield.slash.fill", Tone::warning},
        {false, false, 0, NetworkProfileKind::maxPrivacy, std::nan(""), "DNS Shield Paused",
         "DNS Kalkanı Duraklatıldı", "Shield Paused \u00B7 Quad9 9.9.9.9", "max-privacy", 0, "shield.slash.fill",
         Tone::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primary);
        // Taken before the tile is made, from the system clock, so it is a lower bound for the
        // tile's timestamp without needing a fixed time.
        const auto before = std::chrono::system_clock::now();
        ZembLiveActivityTile tile = DNSConfigStore::makeLiveActivityTile(c.shield, c.running, c.blocked,
                                                                         "Quad9 9.9.9.9", c.profile, c.ratio);
        EXPECT_EQ(tile.app, ZembSuiteApp::zembDNS);
        EXPECT_GE(tile.timestamp, before);
        EXPECT_EQ(tile.senderPID, ::getpid());
        EXPECT_EQ(tile.titleEN, c.titleEN);
        EXPECT_EQ(tile.titleTR, c.titleTR);
        EXPECT_EQ(tile.primaryMetric, c.primary);
        EXPECT_EQ(tile.secondaryMetric, c.secondary);
        // Must end the test if progress is absent, because the next line dereferences it.
        ASSERT_TRUE(tile.progress);
        EXPECT_DOUBLE_EQ(*tile.progress, c.progress);
        EXPECT_EQ(tile.symbolName, c.symbol);
        EXPECT_EQ(tile.tone, c.tone);
        EXPECT_EQ(tile.priority, 62);
    }
}

TEST(DNSQueryLogExportTests, PublishedTileIsOneLineOfJSONInTheTelemetryFolder) {
    ZembTestFolder folder("dns-tile");
    const ZembSuiteTelemetryBus bus(fs::path(folder.path()) / "SuiteTelemetry");
    DNSConfigStore::publishLiveActivityTile(true, false, 1234, "Quad9 9.9.9.9", NetworkProfileKind::publicCafe, 12.5,
                                            bus);
    const fs::path file = bus.baseDirectory() / "LiveTiles" / "zembdns.json";
    ASSERT_TRUE(fs::exists(file));
    std::string text = contentsOf(file);
    // Trailing newlines are allowed and removed first, so whatever newline the search then finds
    // would lie inside the JSON and break the one-line form.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    std::optional<json> stored = ZembJSON::parse(text);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["secondaryMetric"], "public-cafe");
    EXPECT_EQ((*stored)["tone"], "neutral");

    // Reading through the bus shows that the stored text also turns back into a tile, not merely
    // that it is valid JSON.
    std::vector<ZembLiveActivityTile> tiles = bus.readLiveTiles(std::chrono::system_clock::now(), 60);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].primaryMetric, "1234 blocked \u00B7 Quad9 9.9.9.9");
    // An absent progress becomes -1, which fails the comparison instead of dereferencing an empty
    // optional.
    EXPECT_DOUBLE_EQ(tiles[0].progress.value_or(-1), 0.125);
}

// The shared rule is that a symlink is written through, a FIFO receives the data and stays a FIFO,
// and a directory or a missing parent folder raises ZembFileError without being replaced or
// created.
TEST(DNSQueryLogExportTests, EveryFileTheUserChoosesFollowsOneRule) {
    ZembTestFolder folder("zemb-user-files");
    const fs::path root = folder.path();
    const std::string profileText = "<plist/>";
    using Writer = std::function<void(const fs::path&)>;
    // Wraps three different signatures in one shape so the loop can treat them alike. Their output
    // differs, so the loop checks effects on the file system rather than exact contents.
    const std::pair<const char*, Writer> writers[] = {
        {"query-log export", [](const fs::path& path) { DNSConfigStore::writeExport(path, "csv\n"); }},
        {".conf export",
         [](const fs::path& path) { WireGuardConfigEngine::writeConfFile(WireGuardConfig::make(zembMakeUUID(), "Home", {}), path); }},
        {".mobileconfig",
         [&](const fs::path& path) {
             EncryptedDNSProfileGenerator::write({"p.mobileconfig", "p", "DoH", profileText,
                                                  std::vector<std::uint8_t>(profileText.begin(), profileText.end())},
                                                 path);
         }},
    };
    for (const auto& [what, write] : writers) {
        SCOPED_TRACE(what);
        // Rebuilt for each writer so that the target holds "old" again and no earlier writer's
        // result can satisfy the checks. The first removal finds nothing, which remove_all
        // accepts.
        fs::remove_all(root / "case");
        fs::create_directories(root / "case" / "folder");
        writeFile(root / "case" / "target", "old");
        // The link text is relative and is resolved from the link's own folder, so it points to
        // case/target.
        fs::create_symlink("target", root / "case" / "link");
        const fs::path fifo = root / "case" / "fifo";
        // The reader must be in place before write(fifo): opening a FIFO for writing normally
        // blocks until some process has it open for reading.
        ZembFIFOCatcher catcher(fifo);
        ASSERT_TRUE(catcher.ready());

        write(root / "case" / "link");
        // A writer that renamed a temporary file over the path would replace the link with a
        // regular file and leave the target at "old"; these two checks catch both effects.
        EXPECT_TRUE(fs::is_symlink(root / "case" / "link"));
        EXPECT_NE(contentsOf(root / "case" / "target"), "old");

        write(fifo);
        EXPECT_FALSE(catcher.drain().empty());
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

        EXPECT_THROW(write(root / "case" / "folder"), ZembFileError);
        EXPECT_TRUE(fs::is_directory(root / "case" / "folder"));
        // The writer must report the missing parent rather than create it, which the check after
        // this confirms.
        EXPECT_THROW(write(root / "case" / "missing" / "x"), ZembFileError);
        EXPECT_FALSE(fs::exists(root / "case" / "missing"));
    }
}

}  // namespace
