/*
 * Runs the file logger against temporary folders and checks what ends up on disk: line format and
 * file modes, rotation by size, reading back, export, clearing, redaction and writes from several
 * threads. Many tests write the log files by hand before they call the logger, so that sizes, gaps
 * and damaged lines are exact. Loggers built by the fixture's make within one test share a folder
 * and therefore their files. The current file has no number; rotated copies end in .1, .2 and so
 * on, with .1 the newest.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;

namespace {

// Cuts the text at its newlines. A newline at the very end adds no empty line, but empty lines in
// between are kept, so the blank line after "hand-written text" would count as one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without a final newline find returns npos. substr clamps its count to the text, but npos
        // + 1 would wrap to 0 and the loop would start over, so the end is set to the size
        // instead.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

ZembAppLogger::VersionProvider fixedVersion(std::string version, std::string build) {
    // Captures copies of both strings, because the logger calls the provider after this function
    // has returned.
    return [=] { return ZembAppVersion{version, build}; };
}

// A hand-written log line with chosen fields, as another writer would have left it.
std::string entryLine(std::string_view level, std::string_view message,
                      std::string_view timestamp = "2025-03-01T12:34:56.789Z") {
    // The level is plain text and not a ZembLogLevel, so that a test can write levels which the
    // reader must refuse, such as "fatal".
    nlohmann::json entry = {
        {"build", "45"},     {"category", "lifecycle"}, {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"level", level},    {"message", message},      {"timestamp", timestamp},
        {"version", "2.1.0"}};
    return ZembJSON::compact(entry) + "\n";
}

class ZembAppLoggerTest : public testing::Test {
protected:
    // Loggers made here in one test use the same folder and file name, so a test that needs an
    // empty log for each round has to call clear first.
    ZembAppLogger make(std::uint64_t maxFileBytes = 4096, int maxRotatedFiles = 5) {
        return ZembAppLogger("Test App", home.path() / "logs", maxFileBytes, maxRotatedFiles,
                             fixedVersion("2.1.0", "45"));
    }
    // googletest builds a new fixture object for each test, so each gets its own home and no files
    // carry over.
    ZembTemporaryHome home;
};

}  // namespace

TEST(ZembLogLevel, OrdersLabelsAndRawValues) {
    // Filters by minimum level rest on this order: asking for warn has to return warn and error.
    EXPECT_LT(ZembLogLevel::debug, ZembLogLevel::info);
    EXPECT_LT(ZembLogLevel::info, ZembLogLevel::warn);
    EXPECT_LT(ZembLogLevel::warn, ZembLogLevel::error);
    std::vector<std::string> labels;
    for (ZembLogLevel level : ZembLogLevel::allCases()) {
        labels.push_back(level.label());
        EXPECT_EQ(ZembLogLevel::fromRaw(level.rawValue()), level);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"DEBUG", "INFO", "WARN", "ERROR"}));
    // Labels and raw values are different spellings, and raw values match by exact case, so the
    // label "INFO" is refused as a raw value.
    EXPECT_EQ(ZembLogLevel::fromRaw("INFO"), std::nullopt);
    EXPECT_EQ(ZembLogLevel::fromRaw("fatal"), std::nullopt);
}

TEST(ZembLogEntry, DecodesOnlyCompleteWellTypedObjects) {
    ZembLogEntry entry{"ID", "2025-03-01T12:34:56.789Z", ZembLogLevel::warn, "proxy", "m", "1.0.0", "7"};
    EXPECT_EQ(nlohmann::json(entry).get<ZembLogEntry>(), entry);

    // Each text has one defect: no version, a number as the build, a level in capitals, a null
    // category, an array in place of the object. All are valid JSON, which matters because parse
    // throws the same exception type and a malformed text would pass for the wrong reason.
    const char* broken[] = {
        R"({"build":"7","category":"c","id":"i","level":"info","message":"m","timestamp":"t"})",
        R"({"build":7,"category":"c","id":"i","level":"info","message":"m","timestamp":"t","version":"v"})",
        R"({"build":"7","category":"c","id":"i","level":"INFO","message":"m","timestamp":"t","version":"v"})",
        R"({"build":"7","category":null,"id":"i","level":"info","message":"m","timestamp":"t","version":"v"})",
        R"(["build","7"])",
    };
    for (const char* text : broken)
        EXPECT_THROW(nlohmann::json::parse(text).get<ZembLogEntry>(), nlohmann::json::exception) << text;
}

TEST(ZembAppLogger, ClampsLimitsAndNamesFilesBySlug) {
    ZembTemporaryHome home;
    struct Case {
        std::uint64_t bytes;
        int copies;
        std::uint64_t expectedBytes;
        int expectedCopies;
    };
    // Values below 4096 bytes or one copy are raised to those minimums, a negative count included.
    // 4097 is just above and stays as given.
    const Case cases[] = {
        {0, 0, 4096, 1}, {4096, -3, 4096, 1}, {4097, 1, 4097, 1}, {2'097'152, 5, 2'097'152, 5}};
    for (const Case& c : cases) {
        ZembAppLogger logger("My App", std::nullopt, c.bytes, c.copies, {});
        EXPECT_EQ(logger.maxFileBytes(), c.expectedBytes) << c.bytes;
        EXPECT_EQ(logger.maxRotatedFiles(), c.expectedCopies) << c.copies;
    }

    ZembAppLogger logger("My App", std::nullopt, 0, 0, fixedVersion("1.0.0", "1"));
    // With no folder given, the logger places its files under the home, so the temporary home has
    // to exist before the logger is built.
    fs::path support = home.path() / ".local/share";
    EXPECT_EQ(logger.logDirectoryURL(), support / "Zembrakor" / "My App" / "logs");
    // The folder keeps the app's name as it is; the file name uses the slug, in which "My App"
    // becomes "my-app".
    EXPECT_EQ(logger.currentLogFileURL(), support / "Zembrakor" / "My App" / "logs" / "my-app.log");
    EXPECT_FALSE(fs::exists(support / "Zembrakor")) << "construction creates nothing";

    ZembAppLogger given("Ünïcode Näme", home.path() / "custom", 0, 0, {});
    EXPECT_EQ(given.logDirectoryURL(), home.path() / "custom");
    EXPECT_EQ(given.currentLogFileURL().filename(), "ünïcode-näme.log")
        << "every capital is lowered, not only ASCII ones";
}

TEST(ZembAppLogger, WritesPrivateJsonLinesWithSortedKeys) {
    ZembTemporaryHome home;
    // Declared before the logger, whose provider refers to it, and so destroyed after it.
    std::atomic<int> calls = 0;
    ZembAppLogger logger("My App", std::nullopt, 4096, 5, [&] {
        ++calls;
        return ZembAppVersion{"2.1.0", "45"};
    });
    logger.info("Proxy started", "lifecycle");
    logger.error("Upstream \"failed\"\nretrying", "proxy");

    EXPECT_EQ(calls, 2) << "the provider is asked once per entry";
    fs::path zembrakor = home.path() / ".local/share/Zembrakor";
    // Modes 0700 and 0600 leave access to the owner alone. The folders made on the way are checked
    // too, not just the last one.
    for (const fs::path& folder : {zembrakor, zembrakor / "My App", logger.logDirectoryURL()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(logger.currentLogFileURL()), 0600u);

    std::string text = contentsOf(logger.currentLogFileURL());
    // Calling back() on an empty string is undefined, so an empty file must stop the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u);
    // Fixes the key order, upper-case ids and three digits of milliseconds. The dot in ".*" does
    // not match a line break, so the second entry passes only if the newline in its message was
    // escaped in the file.
    std::regex shape(
        R"re(\{"build":"45","category":"[a-z]+","id":"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}",)re"
        R"re("level":"(info|error)","message":".*","timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","version":"2\.1\.0"\})re");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, shape)) << line;

    // Decoding has to bring back the quotes and the real newline that were escaped on disk.
    auto second = nlohmann::json::parse(lines[1]).get<ZembLogEntry>();
    EXPECT_EQ(second.level, ZembLogLevel::error);
    EXPECT_EQ(second.category, "proxy");
    EXPECT_EQ(second.message, "Upstream \"failed\"\nretrying");
}

TEST_F(ZembAppLoggerTest, RotatesAtExactlyTheSizeLimit) {
    struct Case {
        std::size_t existingBytes;
        bool rotates;
    };
    // The size before the write decides. A file of 4095 bytes is still under the limit and takes
    // the next line, which carries it past 4096; a file of 4096 bytes is moved to .1 first.
    for (Case c : {Case{4095, false}, Case{4096, true}, Case{5000, true}}) {
        ZembAppLogger logger = make(4096, 5);
        // The rounds share one folder, so files left by the round before are removed first.
        logger.clear();
        // Building a logger creates no folder, and the test puts its own file there before the
        // first log call.
        fs::create_directories(logger.logDirectoryURL());
        // One byte less than asked for, since the newline added next completes the count: 4094
        // letters and a newline make 4095 bytes.
        std::string existing(c.existingBytes - 1, 'x');
        existing += '\n';
        writeFile(logger.currentLogFileURL(), existing);

        logger.info("next", "test");

        fs::path first = logger.currentLogFileURL().string() + ".1";
        if (c.rotates) {
            EXPECT_EQ(contentsOf(first), existing) << c.existingBytes;
            EXPECT_EQ(logger.recentEntries(10, ZembLogLevel::debug).size(), 1u);
            EXPECT_EQ(linesOf(contentsOf(logger.currentLogFileURL())).size(), 1u);
        } else {
            EXPECT_FALSE(fs::exists(first)) << c.existingBytes;
            EXPECT_GT(fs::file_size(logger.currentLogFileURL()), 4096u) << "the last line may pass the limit";
        }
    }
}

TEST_F(ZembAppLoggerTest, RotationShiftsCopiesAcrossGaps) {
    ZembAppLogger logger = make(4096, 5);
    fs::create_directories(logger.logDirectoryURL());
    std::string current = logger.currentLogFileURL().string();
    std::string big(4096, 'c');
    writeFile(current, big);
    writeFile(current + ".1", "one");
    writeFile(current + ".2", "two");
    writeFile(current + ".4", "four");
    writeFile(current + ".5", "five");
    writeFile(current + ".6", "six");

    logger.warn("after rotation", "test");

    // Before the write there were copies 1, 2, 4, 5 and 6, with five allowed. "one" moves to .2,
    // "two" to .3 and "four" to .5, while "five" has no place left and is dropped. The gap moves
    // along, from .3 to .4, and the full current file becomes .1.
    EXPECT_EQ(contentsOf(current + ".1"), big);
    EXPECT_EQ(contentsOf(current + ".2"), "one");
    EXPECT_EQ(contentsOf(current + ".3"), "two");
    EXPECT_FALSE(fs::exists(current + ".4"));
    EXPECT_EQ(contentsOf(current + ".5"), "four");
    EXPECT_EQ(contentsOf(current + ".6"), "six") << "copies past the limit are not touched";
    EXPECT_EQ(logger.recentEntries(5, ZembLogLevel::debug).at(0).message, "after rotation");

    // With one copy allowed there is nowhere to shift to: the full file replaces the old .1 and no
    // .2 appears.
    ZembAppLogger single = ZembAppLogger("Test App", home.path() / "single", 4096, 1, fixedVersion("1", "1"));
    fs::create_directories(single.logDirectoryURL());
    std::string singleCurrent = single.currentLogFileURL().string();
    writeFile(singleCurrent, big);
    writeFile(singleCurrent + ".1", "old copy");
    single.info("fresh", "test");
    EXPECT_EQ(contentsOf(singleCurrent + ".1"), big);
    EXPECT_FALSE(fs::exists(singleCurrent + ".2"));
}

TEST_F(ZembAppLoggerTest, RecentEntriesSkipsForeignLinesAndReadsOnlyTheCurrentFile) {
    ZembAppLogger logger = make(1 << 20, 5);
    fs::create_directories(logger.logDirectoryURL());
    std::string text;
    const char* levels[] = {"debug", "info", "warn", "error", "info",
                            "debug", "warn", "info", "error", "info"};
    for (int i = 0; i < 10; ++i) {
        text += entryLine(levels[i], "m" + std::to_string(i));
        // The unreadable lines sit in the middle of the file, so the entries on both sides of them
        // must still be found. They cover free text, a blank line, an unknown level, a level in
        // the wrong case, a missing key and JSON that breaks off.
        if (i == 4) {
            text += "hand-written text\n\n";
            text += entryLine("fatal", "bad level");
            text += entryLine("INFO", "bad case");
            text +=
                R"({"build":"45","category":"c","id":"i","level":"info","message":"no version","timestamp":"t"})"
                "\n";
            // The cut at 40 characters also takes the newline away; it is added back so that the
            // next entry starts on its own line.
            text += entryLine("info", "truncated").substr(0, 40) + "\n";
        }
    }
    writeFile(logger.currentLogFileURL(), text);
    // An error entry would pass both level filters used below, so its absence from the results
    // shows that rotated copies are not read.
    writeFile(logger.currentLogFileURL().string() + ".1", entryLine("error", "rotated"));

    auto messages = [](const std::vector<ZembLogEntry>& entries) {
        std::vector<std::string> result;
        for (const auto& entry : entries)
            result.push_back(entry.message);
        return result;
    };
    // The newest entry comes first: m9 is the last line of the file. A minimum of warn leaves m8,
    // m6, m3 and m2, which are the error and warn lines counted from the end backwards.
    EXPECT_EQ(messages(logger.recentEntries(3, ZembLogLevel::debug)),
              (std::vector<std::string>{"m9", "m8", "m7"}));
    EXPECT_EQ(messages(logger.recentEntries(100, ZembLogLevel::warn)),
              (std::vector<std::string>{"m8", "m6", "m3", "m2"}));
    EXPECT_EQ(logger.recentEntries(100, ZembLogLevel::debug).size(), 10u);
    EXPECT_TRUE(logger.recentEntries(0, ZembLogLevel::debug).empty());

    // The first line is a valid entry, yet the two bytes on the second make the whole result
    // empty, not just that line.
    writeFile(logger.currentLogFileURL(), entryLine("info", "valid") + "\xFF\xFE\n");
    EXPECT_TRUE(logger.recentEntries(10, ZembLogLevel::debug).empty())
        << "a file that is not UTF-8 reads as empty";
    fs::remove(logger.currentLogFileURL());
    EXPECT_TRUE(logger.recentEntries(10, ZembLogLevel::debug).empty());
}

TEST_F(ZembAppLoggerTest, ExportsPlainTextOldestFirst) {
    ZembAppLogger logger = make();
    // Not even the folder exists at this point, and the export is an empty text and not an error.
    EXPECT_EQ(logger.exportPlainText(10, ZembLogLevel::debug), "");
    fs::create_directories(logger.logDirectoryURL());
    writeFile(logger.currentLogFileURL(),
              entryLine("info", "Proxy started") + entryLine("debug", "noise", "2025-03-01T12:35:00.000Z") +
                  entryLine("error", "Proxy stopped", "2025-03-01T12:40:00.001Z"));
    // The export runs oldest first, the reverse of recentEntries. The debug line lies below info
    // and is left out, and newlines stand between the lines but not after the last.
    EXPECT_EQ(logger.exportPlainText(10, ZembLogLevel::info),
              "[2025-03-01T12:34:56.789Z] [INFO] [v2.1.0#45] [lifecycle] Proxy started\n"
              "[2025-03-01T12:40:00.001Z] [ERROR] [v2.1.0#45] [lifecycle] Proxy stopped");
    // A filter that leaves a single line gives no newline at all; the text ends with the d of
    // "stopped".
    EXPECT_EQ(logger.exportPlainText(10, ZembLogLevel::error).find('\n'), std::string::npos);
    EXPECT_EQ(logger.exportPlainText(10, ZembLogLevel::error).back(), 'd');
}

TEST_F(ZembAppLoggerTest, ClearRemovesTheCurrentFileAndItsCopiesOnly) {
    ZembAppLogger logger = make(4096, 2);
    // The first entry also creates the folder that the copies below are written to.
    logger.info("one", "test");
    std::string current = logger.currentLogFileURL().string();
    // With two copies allowed, .3 lies beyond the logger's range. clear has to go by the names the
    // logger itself would use and leave the rest of the folder alone.
    for (const char* suffix : {".1", ".2", ".3"})
        writeFile(current + suffix, "copy");
    writeFile(logger.logDirectoryURL() / "other.txt", "keep");

    logger.clear();

    EXPECT_FALSE(fs::exists(current));
    EXPECT_FALSE(fs::exists(current + ".1"));
    EXPECT_FALSE(fs::exists(current + ".2"));
    EXPECT_TRUE(fs::exists(current + ".3"));
    EXPECT_TRUE(fs::exists(logger.logDirectoryURL() / "other.txt"));
    logger.clear();  // nothing left to delete is not an error
}

TEST_F(ZembAppLoggerTest, ClearNeverFollowsASymbolicLinkOutOfTheLogFolder) {
    fs::path outside = home.path() / "outside";
    fs::create_directories(outside);
    // The first two names are those a logger for "Test App" uses, so a clear that followed the
    // folder link would hit exactly these files.
    writeFile(outside / "test-app.log", "keep");
    writeFile(outside / "test-app.log.1", "keep");
    writeFile(outside / "precious.txt", "keep");

    // The log folder itself replaced by a link to another folder: nothing is deleted there.
    fs::create_directories(home.path() / "links");
    fs::create_directory_symlink(outside, home.path() / "links" / "logs");
    ZembAppLogger linked("Test App", home.path() / "links" / "logs", 4096, 5, fixedVersion("2.1.0", "45"));
    linked.clear();
    EXPECT_TRUE(fs::exists(outside / "test-app.log"));
    EXPECT_TRUE(fs::exists(outside / "test-app.log.1"));

    // A log file that is a link: the link goes, its target stays.
    ZembAppLogger logger = make();
    fs::create_directories(logger.logDirectoryURL());
    fs::create_symlink(outside / "precious.txt", logger.currentLogFileURL());
    logger.clear();
    // is_symlink looks at the link itself, while exists in the next check looks at the target
    // under its own path. Together they show that the link went and the file behind it stayed.
    EXPECT_FALSE(fs::is_symlink(logger.currentLogFileURL()));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

// With the entry itself: the line that says what a full disk cost is not lost with the file.
TEST_F(ZembAppLoggerTest, AFailedWriteIsReportedOnStandardError) {
    // A plain file where a parent folder belongs makes creating "logs" fail whatever rights the
    // user has. A read-only folder would not stop a test run as root.
    writeFile(home.path() / "blocked", "a file where the folder should be");
    ZembAppLogger logger("Blocked App", home.path() / "blocked" / "logs", 4096, 5, fixedVersion("1", "1"));
    // The capture covers both writes, and the two reports must be the whole output.
    testing::internal::CaptureStderr();
    logger.error("lost", "test");
    logger.info("lost too", "test");
    std::string output = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines = linesOf(output);
    ASSERT_EQ(lines.size(), 2u) << output;
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("[ZembAppLogger:Blocked App] write failed: ", 0), 0u) << line;
    EXPECT_TRUE(lines[0].ends_with("; [ERROR] [test] lost")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("; [INFO] [test] lost too")) << lines[1];
    // Neither call threw, and the lost entries do not come back from somewhere other than the
    // file.
    EXPECT_TRUE(logger.recentEntries(10, ZembLogLevel::debug).empty());
}

TEST_F(ZembAppLoggerTest, ConcurrentWritersNeverInterleaveOrLoseLines) {
    // The smallest size limit forces rotation while the threads write. 480 lines can cause at most
    // 480 rotations, so with 1000 copies allowed none is dropped and the lines can be counted.
    ZembAppLogger logger("Busy App", home.path() / "busy", 4096, 1000, fixedVersion("1.0.0", "1"));
    constexpr int threads = 8;
    constexpr int perThread = 60;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop goes on changing it. The logger is taken by reference and
        // outlives the threads, which are joined below.
        workers.emplace_back([&logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger.info("thread " + std::to_string(t) + " line " + std::to_string(i), "stress");
        });
    }
    for (auto& worker : workers)
        worker.join();

    int total = 0;
    // Reads the current file and its copies alike. Two lines mixed together would fail to parse,
    // and a line lost in a rotation would take the total below 8 * 60 = 480.
    for (const auto& file : fs::directory_iterator(logger.logDirectoryURL())) {
        for (const std::string& line : linesOf(contentsOf(file.path()))) {
            EXPECT_NO_THROW(nlohmann::json::parse(line).get<ZembLogEntry>()) << line;
            ++total;
        }
    }
    EXPECT_EQ(total, threads * perThread);
    // More than one file proves that rotation took place during the run; without it the test would
    // miss the hard part.
    EXPECT_GT(std::distance(fs::directory_iterator(logger.logDirectoryURL()), fs::directory_iterator()), 1);
}

TEST(ZembAppLoggerShared, OneLoggerPerNameWithTheFirstProvider) {
    ZembTemporaryHome home;
    auto first = ZembAppLogger::shared("Shared Test App", fixedVersion("3.0.0", "300"));
    // The name selects the logger, so this call gets the first one back and its provider is
    // ignored. The version 3.0.0 in the entry below confirms it.
    auto again = ZembAppLogger::shared("Shared Test App", fixedVersion("9.9.9", "999"));
    auto other = ZembAppLogger::shared("shared test app");
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other) << "names are case-sensitive";
    EXPECT_EQ(first->maxFileBytes(), 2'097'152u);
    EXPECT_EQ(first->maxRotatedFiles(), 5);

    // Written through one pointer and read through the other, which works because both are the
    // same logger.
    again->info("hello", "suite");
    auto entries = first->recentEntries(1, ZembLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, "3.0.0");
    EXPECT_EQ(entries[0].build, "300");

    // This name was asked for without a provider, so its entries carry the main bundle's version,
    // with 1.0.0 and 100 handed over as fallbacks.
    other->info("default provider", "suite");
    auto defaults = other->recentEntries(1, ZembLogLevel::debug);
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].version + "#" + defaults[0].build,
              ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100").shortVersion + "#" +
                  ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100").buildNumber);

    // Eight first calls race for one name and must end up with one logger. The vector has its full
    // size before the threads start and each thread writes its own element, so no lock is needed;
    // the elements are compared after the joins.
    std::vector<std::shared_ptr<ZembAppLogger>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ZembAppLogger::shared("Raced App"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& logger : seen)
        EXPECT_EQ(logger, seen[0]);
}

TEST_F(ZembAppLoggerTest, RevealCreatesTheFolderAndNeverThrows) {
    ZembAppLogger logger = make();
    // Nothing was logged before, so the folder found afterwards was made by this call.
    EXPECT_NO_THROW(logger.revealInFinder());
    EXPECT_TRUE(fs::is_directory(logger.logDirectoryURL()));
}

TEST(ZembAppLoggerRedaction, MasksSecretsInEveryForm) {
    struct Case {
        std::string input, expected;
    };
    // [REDACTED] replaces bearer tokens and named values, [REDACTED_KEY] replaces keys known by
    // their prefix. Length limits spare ordinary words: seven characters after Bearer stay and
    // eight are masked, nine after sk- stay and ten are masked. Bearer ignores case; sk- does not,
    // and inside a word such as "task-" it does not count. A bare named value ends at a blank,
    // comma or semicolon. A quoted one runs to its closing quote, past escaped quotes, and is
    // given one if the line ends first.
    const Case cases[] = {
        {"nothing to hide here", "nothing to hide here"},
        {"Authorization: Bearer abcdefgh", "Authorization: Bearer [REDACTED]"},
        {"BEARER\tA.b_c-d12", "BEARER\t[REDACTED]"},
        {"Bearer abcdefg", "Bearer abcdefg"},
        {"xbearer  abcdefgh1 next", "xbearer  [REDACTED] next"},
        {"Bearer ab+cd/ef==", "Bearer [REDACTED]"},
        {"Bearer dXNlcjpwYXNzd29yZA+/x=", "Bearer [REDACTED]"},
        {"key sk-abcdefghij used", "key [REDACTED_KEY] used"},
        {"key sk-proj_AbC-123456789 used", "key [REDACTED_KEY] used"},
        {"key sk-abcdefghi", "key sk-abcdefghi"},
        {"task-abcdefghijkl", "task-abcdefghijkl"},
        {"SK-abcdefghijkl", "SK-abcdefghijkl"},
        {"maps AIzaSyA1234567890abcdef.", "maps [REDACTED_KEY]."},
        {"AIza123456789012345", "AIza123456789012345"},
        {"password=hunter2, user=bob", "password=[REDACTED], user=bob"},
        {"accessToken: abc;x", "accessToken: [REDACTED];x"},
        {"my_password = s3cr3t end", "my_password = [REDACTED] end"},
        {"API-KEY:xyz apikey=1 api_key=2 Secret:3",
         "API-KEY:[REDACTED] apikey=[REDACTED] api_key=[REDACTED] Secret:[REDACTED]"},
        {"tokens: 5", "tokens: 5"},
        {"Türkçe password=şifre", "Türkçe password=[REDACTED]"},
        // Quoted names and values, as in JSON or configuration text.
        {R"({"password": "hunter2"})", R"({"password": "[REDACTED]"})"},
        {R"({"api_key":"a b\"c","user":"x"})", R"({"api_key":"[REDACTED]","user":"x"})"},
        {"secret='two words' kept", "secret='[REDACTED]' kept"},
        {"token=\"unterminated value\nnext line", "token=\"[REDACTED]\"\nnext line"},
        {R"({"token" : "Bearer abc.def+ghi/jk="})", R"({"token" : "[REDACTED]"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembAppLogger::redactSecrets(c.input), c.expected) << c.input;
}

// A message of any length costs a bounded line: cut with what was left out told, masked as
// a short one, and no part of a secret at the cut left too short to mask.
TEST_F(ZembAppLoggerTest, ALongMessageIsCutBeforeItIsMaskedAndWritten) {
    // The padding lays a secret across the cut. With 16384 bytes kept, 16374 spaces and "Bearer "
    // leave room for three S, and two more spaces with "sk-" leave room for five K. Both remains
    // are too short for the masking rules, so the cut itself has to drop them, or the search for
    // "SSS" and "KKK" below would find them.
    const std::string spaces(16 * 1024 - 10, ' ');
    struct Case {
        std::string name;
        std::string message;
        std::string starts;
        std::string secret;  // never in the log
    };
    const std::vector<Case> cases = {
        {"60 MB", "password=hunter2 " + std::string(60'000'000, 'x'), "password=[REDACTED] xxx", "hunter2"},
        {"a bearer token at the cut", spaces + "Bearer " + std::string(100, 'S') + " tail", spaces + "Bearer … (",
         "SSS"},
        {"a key at the cut", spaces + "  sk-" + std::string(100, 'K'), spaces + "  … (", "KKK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 1 GiB rules out rotation, so what was written is in the current file and
        // nowhere else.
        ZembAppLogger logger = make(std::uint64_t{1} << 30);
        // The rounds share a folder; after clear, the text read below belongs to this case alone.
        logger.clear();
        logger.warn(c.message, "config");
        const std::string text = contentsOf(logger.currentLogFileURL());
        // About 16 KiB of message plus the other fields fit into 20 KiB, so the bound fails if the
        // 60 MB message is written whole.
        EXPECT_LT(text.size(), 20u * 1024);
        EXPECT_EQ(text.find(c.secret), std::string::npos);
        const std::vector<ZembLogEntry> entries = logger.recentEntries(1, ZembLogLevel::debug);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].message.starts_with(c.starts)) << entries[0].message.substr(0, 200);
        EXPECT_TRUE(entries[0].message.ends_with(" more bytes left out)")) << entries[0].message.substr(16'000);
    }
}

TEST_F(ZembAppLoggerTest, RedactsTheMessageAndTheCategory) {
    ZembAppLogger logger = make();
    logger.warn("login with password=hunter2", "auth token=abc123");
    // The raw file is searched, because masking done while reading back would leave the secret on
    // disk.
    std::string text = contentsOf(logger.currentLogFileURL());
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("abc123"), std::string::npos);
    auto entry = logger.recentEntries(1, ZembLogLevel::debug).at(0);
    // The category takes free text from callers as well, so it has to go through the same masking
    // as the message.
    EXPECT_EQ(entry.message, "login with password=[REDACTED]");
    EXPECT_EQ(entry.category, "auth token=[REDACTED]");
}
