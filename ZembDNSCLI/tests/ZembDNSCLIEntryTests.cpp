/*
 * Runs the command line program with good and bad words and checks what a caller sees: exit code,
 * standard output and standard error. The tables pair an argument list with the expected results,
 * and their loops start each case in a CLITestHome of its own, so no case sees files left by
 * another. One test covers how the first word picks a command, one how control characters are
 * printed, and one what happens when standard output cannot be written. Table texts are compared
 * whole, so a changed message in the program needs the same change here.
 */
#include <gtest/gtest.h>

#include "ZembBuildInfo.hpp"
#include "ZembDNSCLI/tests/support/CLITestHome.hpp"

namespace {

// Compared byte for byte with what help prints, so a new command or flag has to be added in both
// places. The three escaped bytes are the UTF-8 form of a dash.
const std::string usage =
    "ZembDNS CLI (zembdns-cli) \xE2\x80\x94 Headless Encrypted DNS Shield & Profile CLI\n"
    "\n"
    "USAGE:\n"
    "  zembdns-cli status [--json]\n"
    "  zembdns-cli shield [on|off|toggle] [--json]\n"
    "  zembdns-cli profile <home|office|public-cafe|max-privacy> [--json]\n"
    "  zembdns-cli profiles [--json]\n"
    "  zembdns-cli lookup <domain> [A|AAAA|CNAME|MX|TXT|NS|SRV|SOA|HTTPS|CAA] [--dot] [--json]\n"
    "  zembdns-cli benchmark [--dot] [--json]\n"
    "  zembdns-cli test <domain> [--json]\n"
    "  zembdns-cli rewrite <list|add <pattern> <ip>|remove <pattern>> [--json]\n"
    "  zembdns-cli mobileconfig [--output <path.mobileconfig>] [--exclude-ssid <ssid>] [--json]\n"
    "  zembdns-cli flush [--json]\n"
    "  zembdns-cli --version [--json]\n";

// Both texts are matched whole, final newline included. An empty string therefore demands that the
// stream stays silent, which is how a case shows that JSON errors go to standard output and text
// errors to standard error.
struct EntryCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
};

TEST(ZembDNSCLIEntry, DispatchesWordsAndReportsUnknownOnes) {
    // Built from the build constants, so a new version number needs no edit here. The JSON case
    // below cuts off the last character because the summary field holds the line without its
    // newline.
    const std::string version = std::string("zembdns v") + zemb::buildinfo::version + " (" + zemb::buildinfo::build +
                                ") (Zembrakor Headless Encrypted DNS & Shield CLI)\n";
    // The command word is matched without regard to case: "HELP" and "-V" work, and "Foo" is
    // reported as 'foo'. A lone "--json" counts twice, as the switch to JSON output and as the
    // unknown command being reported.
    const std::vector<EntryCase> cases = {
        {{}, 0, usage, ""},
        {{"HELP", "--json"}, 0, usage, ""},
        {{"-H"}, 0, usage, ""},
        {{"--help"}, 0, usage, ""},
        {{"-V"}, 0, version, ""},
        {{"version", "--json"},
         0,
         "{\"ok\":true,\"summary\":\"" + version.substr(0, version.size() - 1) + "\",\"version\":\"v" +
             zemb::buildinfo::version + " (" + zemb::buildinfo::build + ")\"}\n",
         ""},
        // Help and version take no word, as no other command takes one it does not know.
        {{"--version", "now"},
         2,
         "",
         "Error: Unexpected argument 'now'. Usage: zembdns-cli --version [--json]\n"},
        {{"version", "now", "--json"},
         2,
         "{\"error\":\"Unexpected argument 'now'. Usage: zembdns-cli --version [--json]\",\"ok\":false,"
         "\"summary\":\"Unexpected argument 'now'. Usage: zembdns-cli --version [--json]\"}\n",
         ""},
        {{"help", "status"}, 2, "", "Error: Unexpected argument 'status'. Usage: zembdns-cli --help\n"},
        {{"--help", "me"}, 2, "", "Error: Unexpected argument 'me'. Usage: zembdns-cli --help\n"},
        {{"--json"},
         2,
         "{\"error\":\"Unknown command '--json'. Run `zembdns-cli --help`.\",\"ok\":false,"
         "\"summary\":\"Unknown command '--json'. Run `zembdns-cli --help`.\"}\n",
         ""},
        {{"Foo"}, 2, "", "Error: Unknown command 'foo'. Run `zembdns-cli --help`.\n"},
        // The flag is case-sensitive: --JSON leaves text mode on.
        {{"Foo", "--JSON"}, 2, "", "Error: Unknown command 'foo'. Run `zembdns-cli --help`.\n"},
        {{""}, 2, "", "Error: Unknown command ''. Run `zembdns-cli --help`.\n"},
        // Bytes that are not UTF-8 are repaired before they are printed.
        {{"\xFF", "--json"},
         2,
         "{\"error\":\"Unknown command '\xEF\xBF\xBD'. Run `zembdns-cli --help`.\",\"ok\":false,"
         "\"summary\":\"Unknown command '\xEF\xBF\xBD'. Run `zembdns-cli --help`.\"}\n",
         ""},
    };
    for (const EntryCase& testCase : cases) {
        // A fresh home for each case keeps the data folder check below honest: a folder made by
        // one case could not be blamed on the next.
        CLITestHome home;
        const CLIRun run = home.run(testCase.arguments);
        const std::string label = testCase.arguments.empty() ? "(none)" : testCase.arguments.front();
        EXPECT_EQ(run.exitCode, testCase.exitCode) << label;
        EXPECT_EQ(run.out, testCase.out) << label;
        EXPECT_EQ(run.err, testCase.err) << label;
        // Neither help, version nor an unknown word touches the data folder.
        EXPECT_FALSE(std::filesystem::exists(home.dataHome())) << label;
        if (run.out.starts_with("{")) {
            EXPECT_TRUE(pythonAcceptsJSON(run.out)) << label;
        }
    }
}

TEST(ZembDNSCLIEntry, TextErrorsShowControlCharactersEscapedOnOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"\x1b[31mred"}, "Error: Unknown command '\\u001b[31mred'. Run `zembdns-cli --help`.\n"},
        {{"rewrite", "add", "a\nb.test", "1.1.1.1"},
         "Error: Invalid domain pattern 'a\\nb.test': use a name such as printer.lan or *.home.lan.\n"},
        {{"rewrite", "add", "a.test", "1.1.1.1\r\t\x7f"},
         "Error: Invalid IP address '1.1.1.1\\r\\t\\u007f': use an IPv4 or IPv6 address such as 192.168.1.5.\n"},
        {{"test", "a\nFAKE: b.test"},
         "Error: Invalid domain name 'a\\nFAKE: b.test': use letters, digits, '-' and '_' between dots (an "
         "international name in its xn-- form).\n"},
        // C1 "CSI" (U+009B) acts like ESC [ on some terminals.
        {{"x\xC2\x9B" "2J"}, "Error: Unknown command 'x\\u009b2j'. Run `zembdns-cli --help`.\n"},
        // Text beyond ASCII that is no control stays as it is.
        {{"\xC3\xA7\xE2\x80\x94"}, "Error: Unknown command '\xC3\xA7\xE2\x80\x94'. Run `zembdns-cli --help`.\n"},
    };
    for (const Case& testCase : cases) {
        CLITestHome home;
        const CLIRun run = home.run(testCase.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, testCase.err);
    }
    // A message built elsewhere (the profile writer's) is escaped the same way.
    CLITestHome home;
    // The network name is refused while the profile is built, not while the words are read, so
    // this ends with 1 where the cases above end with 2.
    const CLIRun ssid = home.run({"mobileconfig", "--exclude-ssid", "\x1b[31m"});
    EXPECT_EQ(ssid.exitCode, 1);
    EXPECT_NE(ssid.err.find("\\u001b[31m"), std::string::npos) << ssid.err;
    EXPECT_EQ(ssid.err.find('\x1b'), std::string::npos);
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(ssid.err.find('\n'), ssid.err.size() - 1);
}

TEST(ZembDNSCLIEntry, AFailedWriteOfStandardOutputExitsWithOne) {
    struct Case {
        std::string redirection;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    // The ends of these two messages are the system's texts for ENOSPC, which a write to /dev/full
    // gives, and EBADF, which a closed descriptor gives.
    const std::string full = "Error: Cannot write standard output: No space left on device\n";
    const std::string closed = "Error: Cannot write standard output: Bad file descriptor\n";
    const std::vector<Case> cases = {
        {"> /dev/full", {"status"}, 1, full},
        {"> /dev/full", {"status", "--json"}, 1, full},
        {"> /dev/full", {"--version"}, 1, full},
        {">&-", {"profiles"}, 1, closed},
        // The error path keeps its own code and still says why the record is missing.
        {"> /dev/full", {"nothing", "--json"}, 2, full},
        {"> /dev/null", {"status"}, 0, ""},
    };
    for (const Case& testCase : cases) {
        CLITestHome home;
        const CLIRun run = home.runRedirected(testCase.redirection, testCase.arguments);
        EXPECT_EQ(run.exitCode, testCase.exitCode) << testCase.redirection << " " << testCase.arguments.front();
        EXPECT_EQ(run.err, testCase.err) << testCase.redirection << " " << testCase.arguments.front();
    }
    // With standard output closed, a saving command still writes its file, and only there.
    CLITestHome home;
    // Opening a file takes the lowest free descriptor, so with descriptor 1 closed the
    // configuration file could receive the printed record. Reading the configuration back shows it
    // is still intact. Exit code 1 here does not mean that nothing was saved.
    const CLIRun shield = home.runRedirected(">&-", {"shield", "off", "--json"});
    EXPECT_EQ(shield.exitCode, 1);
    EXPECT_EQ(shield.err, closed);
    EXPECT_FALSE(home.readConfig().shieldEnabled);
}

}  // namespace
