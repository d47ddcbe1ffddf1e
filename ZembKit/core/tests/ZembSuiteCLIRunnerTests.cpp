/*
 * Checks how a suite command-line tool is run and how its output becomes a result, with small
 * shell scripts in place of the real tools. The fixture points PATH at a folder without tools, so
 * a script is reached either by its full path through runExecutable or by passing its folder to
 * runCLI and runRawCLI. The tests then compare summary, exit code, streams and transport with what
 * the script must produce. PATH and the language are process-wide, so SetUp sets both before each
 * test and TearDown puts PATH back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ZembSuiteCLIRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before setenv below, which may invalidate the pointer getenv returned. A null
        // pointer cannot initialise a std::string, so an unset PATH is saved as empty.
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Tools are found only where the test puts them (the shell itself stays reachable
        // through the scripts' absolute #! line).
        ::setenv("PATH", (home_.path() / "nowhere").c_str(), 1);
        // The expected texts, such as "fake-cli completed.", are the English ones.
        ZembLanguage::setCurrent(ZembLanguage::en);
    }
    // A PATH that was unset at the start comes back empty, not unset.
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // Writes an executable script and returns its full path. A second call with the same name
    // replaces the script, which lets the table tests reuse one name for each row. The tools
    // folder is not on PATH, so lookups by name must be given it explicitly.
    fs::path tool(const std::string& name, const std::string& body) {
        const fs::path path = home_.path() / "tools" / name;
        fs::create_directories(path.parent_path());
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // googletest builds a new fixture for each test, so scripts from one test are not found by the
    // next.
    ZembTemporaryHome home_;
    std::string savedPath_;
};

}  // namespace

TEST_F(ZembSuiteCLIRunner, CondensesWhatTheToolPrinted) {
    struct Case {
        std::string name;
        std::string body;
        bool succeeded;
        int exitCode;
        std::string summary;
        std::string stdout;
        std::string stderr;
    };
    // The expected streams are trimmed at both ends but keep their inner breaks. For example,
    // stderr "   \nboom\nlater\n" is expected as "boom\nlater", and with exit code 2 its first
    // line, "boom", becomes the summary although stdout holds "out". Text inside JSON is not
    // trimmed: "  spaced  " keeps its blanks.
    const std::vector<Case> cases = {
        {"summary", R"(echo '{"summary":"ok"}')", true, 0, "ok", R"({"summary":"ok"})", ""},
        {"message after an empty summary", R"(echo '{"summary":"","message":"msg"}')", true, 0, "msg",
         R"({"summary":"","message":"msg"})", ""},
        {"error of a failed run", R"(echo '{"error":"bad"}'; exit 1)", false, 1, "bad", R"({"error":"bad"})",
         ""},
        {"summary kept as it stands", R"(echo '{"summary":"  spaced  "}')", true, 0, "  spaced  ",
         R"({"summary":"  spaced  "})", ""},
        {"array", "echo '[1,2,3]'", true, 0, "fake-cli: 3 item(s)", "[1,2,3]", ""},
        {"object without a known key", R"(echo '{"count":3}'; echo 'note' >&2)", true, 0, R"({"count":3})",
         R"({"count":3})", "note"},
        {"first non-blank line of stderr", R"(echo out; printf '   \nboom\nlater\n' >&2; exit 2)", false, 2,
         "boom", "out", "boom\nlater"},
        {"stdout when stderr is empty", "printf '\\n \\t\\n  first  \\r\\nsecond'; exit 3", false, 3, "first",
         "first  \r\nsecond", ""},
        {"stdout of a successful run despite stderr", "echo fine; echo warn >&2", true, 0, "fine", "fine",
         "warn"},
        {"silent failure", "exit 2", false, 2, "fake-cli exited with code 2.", "", ""},
        {"silent success", "exit 0", true, 0, "fake-cli completed.", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ZembSuiteCLIBridge::runExecutable(tool("fake-cli", c.body), {}, 45);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.summary, c.summary);
        EXPECT_EQ(result.stdout, c.stdout);
        EXPECT_EQ(result.stderr, c.stderr);
        EXPECT_EQ(result.transport, ZembSuiteCommandTransport::cli("fake-cli"));
    }
}

TEST_F(ZembSuiteCLIRunner, SplitsLinesAtEveryUnicodeBreak) {
    for (const std::string separator :
         {"\n", "\v", "\f", "\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        // The line before the separator is blank and must be skipped, then the next one trimmed:
        // with "\n" the input " \t\n second " gives "second". The exit code of 1 makes stderr the
        // source.
        EXPECT_EQ(ZembSuiteCLIBridge::extractSummary("", " \t" + separator + " second ", "t", 1), "second");
    }
    EXPECT_EQ(ZembSuiteCLIBridge::extractSummary("{", "", "t", 0), "{");  // invalid JSON is text
}

TEST_F(ZembSuiteCLIRunner, StopsAToolThatRunsPastTheLimit) {
    // Each tool ends by itself, successfully, 20 s after starting: a watchdog that fired
    // far past its 1-second limit would let it finish, and the result would tell.
    struct Case {
        std::string name;
        std::string body;
    };
    // The scripts name /bin/sleep in full because PATH leads nowhere. In the second, the ignored
    // TERM is inherited by each sleep it starts, so SIGTERM ends neither the shell nor its
    // children, and only a stronger stop gets past the 20 one-second rounds.
    const std::vector<Case> cases = {
        {"sleeps", R"(echo started; /bin/sleep 20; echo '{"summary":"waited out"}')"},
        {"ignores SIGTERM",
         R"(trap '' TERM; echo started; i=0; while [ $i -lt 20 ]; do /bin/sleep 1; i=$((i+1)); done; )"
         R"(echo '{"summary":"waited out"}')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A steady clock, so a change of the system time cannot disturb the lower bound checked
        // below.
        const auto start = std::chrono::steady_clock::now();
        const auto result = ZembSuiteCLIBridge::runExecutable(tool("slow-cli", c.body), {}, 1);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);  // never before the limit
        // Stdout is expected empty although both scripts echo "started" first: a stopped run does
        // not hand back partial output.
        EXPECT_EQ(result, (ZembSuiteCommandResult{false, -1, "", "Operation cancelled.",
                                                  ZembSuiteCommandTransport::cli("slow-cli"),
                                                  "Operation cancelled.", 0, true}));
    }
}

TEST_F(ZembSuiteCLIRunner, LimitsTooLongForTheClockAreNoLimit) {
    // Limits whose nanoseconds overflow 64 bits once wrapped into a deadline already past,
    // stopping the tool at once.
    for (const double limit : {9.3e9, 1.7e10, 1.8e10, 1e300, std::numeric_limits<double>::infinity()}) {
        // The smallest limit, 9.3e9 s, is 9.3e18 ns, just above the signed 64-bit maximum of about
        // 9.22e18. The tool sleeps for a second so that a deadline already past would catch it
        // before it answers.
        const auto result = ZembSuiteCLIBridge::runExecutable(
            tool("patient-cli", R"(/bin/sleep 1; echo '{"summary":"ok"}')"), {}, limit);
        EXPECT_EQ(result.summary, "ok") << limit;
        EXPECT_TRUE(result.succeeded) << limit;
    }
}

TEST_F(ZembSuiteCLIRunner, LimitIsAtLeastOneSecond) {
    // With no floor these would be stopped before they could answer.
    for (const double limit : {0.0, -5.0, std::nan("")}) {
        // NaN needs its own row: each ordered comparison with it is false, so a floor written as
        // "limit < 1" would let it through.
        const auto result =
            ZembSuiteCLIBridge::runExecutable(tool("quick-cli", R"(echo '{"summary":"ok"}')"), {}, limit);
        EXPECT_TRUE(result.succeeded) << limit;
        EXPECT_EQ(result.summary, "ok") << limit;
    }
}

TEST_F(ZembSuiteCLIRunner, ReportsAToolThatCannotStart) {
    const auto result = ZembSuiteCLIBridge::runExecutable(home_.path() / "missing-cli", {}, 5);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.exitCode, -1);
    // Only presence is checked, as the wording is not fixed here; the summary must repeat it.
    EXPECT_FALSE(result.stderr.empty());
    EXPECT_EQ(result.summary, result.stderr);
    EXPECT_EQ(result.transport, ZembSuiteCommandTransport::cli("missing-cli"));
}

// A sibling whose tool this tree does not build: zembdns-cli now sits beside the test
// programs, where the locator looks first.
TEST_F(ZembSuiteCLIRunner, RunsTheCommandLineOfAnEnvelope) {
    // Joins the arguments with spaces into the summary, so the result shows the command line the
    // envelope was turned into.
    tool("zembvolt-cli", R"(printf '{"summary":"%s"}' "$*")");
    const std::vector<std::string> extra = {(home_.path() / "tools").string()};
    auto envelope = ZembSuiteCommandEnvelope{zembMakeUUID(),
                                             std::chrono::system_clock::now(),
                                             ZembSuiteApp::zembKill,
                                             ZembSuiteApp::zembVolt,
                                             ZembSuiteCommandKind::voltToggleTopUp,
                                             std::nullopt,
                                             std::nullopt,
                                             " enable "};
    const auto result = ZembSuiteCLIBridge::runCLI(envelope, extra, 45);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->succeeded);
    // The padded argument " enable " has become "on".
    EXPECT_EQ(result->summary, "topup on --json");
    EXPECT_EQ(result->transport, ZembSuiteCommandTransport::cli("zembvolt-cli"));

    // Not found without the extra folder; no command line for this kind at all.
    EXPECT_EQ(ZembSuiteCLIBridge::runCLI(envelope, {}, 45), std::nullopt);
    // Only the kind changes and the folder is still passed, so the empty result must come from the
    // kind.
    envelope.kind = ZembSuiteCommandKind::musicNextTrack;
    EXPECT_EQ(ZembSuiteCLIBridge::runCLI(envelope, extra, 45), std::nullopt);
}

TEST_F(ZembSuiteCLIRunner, RawRunWithoutAToolNamesIt) {
    struct Case {
        ZembLanguage language;
        std::string summary;
    };
    for (const auto& c : std::vector<Case>{{ZembLanguage::en, "ZembVolt CLI is not installed."},
                                           {ZembLanguage::tr, "ZembVolt CLI aracı kurulu değil."}}) {
        ZembLanguage::setCurrent(c.language);
        const auto result = ZembSuiteCLIBridge::runRawCLI(ZembSuiteApp::zembVolt, {"status"}, {}, 45);
        // 127 is the shell's code for a command not found. The stderr text stays English in both
        // rows; only the summary follows the language.
        EXPECT_EQ(result, (ZembSuiteCommandResult{false, 127, "", "ZembVolt CLI binary not found.",
                                                  ZembSuiteCommandTransport::unavailable(), c.summary}));
    }
    ZembLanguage::setCurrent(ZembLanguage::en);
    // The name has no "-cli" ending here, and the raw run must find it all the same. The double
    // quotes let the shell put the first argument, "status", into the JSON.
    tool("zembvolt", R"(echo "{\"summary\":\"$1\"}")");
    const auto result = ZembSuiteCLIBridge::runRawCLI(ZembSuiteApp::zembVolt, {"status"},
                                                      {(home_.path() / "tools").string()}, 45);
    EXPECT_EQ(result.summary, "status");
    EXPECT_EQ(result.transport, ZembSuiteCommandTransport::cli("zembvolt"));
}
