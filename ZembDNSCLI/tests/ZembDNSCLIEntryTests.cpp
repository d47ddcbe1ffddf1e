#include <gtest/gtest.h>

#include "ZembBuildInfo.hpp"
#include "ZembDNSCLI/tests/support/CLITestHome.hpp"

namespace {

const std::string usage =
    "ZembDNS CLI (zembdns) \xE2\x80\x94 Headless Encrypted DNS Shield & Profile CLI\n"
    "\n"
    "USAGE:\n"
    "  zembdns status [--json]\n"
    "  zembdns shield [on|off|toggle] [--json]\n"
    "  zembdns profile <home|office|public-cafe|max-privacy> [--json]\n"
    "  zembdns profiles [--json]\n"
    "  zembdns lookup <domain> [A|AAAA|CNAME|MX|TXT|NS|SRV|SOA|HTTPS|CAA] [--dot] [--json]\n"
    "  zembdns benchmark [--dot] [--json]\n"
    "  zembdns test <domain> [--json]\n"
    "  zembdns rewrite <list|add <pattern> <ip>|remove <pattern>> [--json]\n"
    "  zembdns mobileconfig [--output <path.mobileconfig>] [--exclude-ssid <ssid>] [--json]\n"
    "  zembdns flush [--json]\n"
    "  zembdns --version\n";

struct EntryCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
};

TEST(ZembDNSCLIEntry, DispatchesWordsAndReportsUnknownOnes) {
    const std::string version = std::string("zembdns v") + zemb::buildinfo::version + " (" + zemb::buildinfo::build +
                                ") (Zembrakor Headless Encrypted DNS & Shield CLI)\n";
    const std::vector<EntryCase> cases = {
        {{}, 0, usage, ""},
        {{"HELP", "--json"}, 0, usage, ""},
        {{"-H"}, 0, usage, ""},
        {{"--help"}, 0, usage, ""},
        {{"-V"}, 0, version, ""},
        {{"version", "--json"}, 0, version, ""},
        {{"--json"}, 2,
         "{\"error\":\"Unknown command '--json'. Run `zembdns --help`.\",\"ok\":false,"
         "\"summary\":\"Unknown command '--json'. Run `zembdns --help`.\"}\n",
         ""},
        {{"Foo"}, 2, "", "Error: Unknown command 'foo'. Run `zembdns --help`.\n"},
        // The flag is case-sensitive: --JSON leaves text mode on.
        {{"Foo", "--JSON"}, 2, "", "Error: Unknown command 'foo'. Run `zembdns --help`.\n"},
        {{""}, 2, "", "Error: Unknown command ''. Run `zembdns --help`.\n"},
        // Bytes that are not UTF-8 are repaired before they are printed.
        {{"\xFF", "--json"}, 2,
         "{\"error\":\"Unknown command '\xEF\xBF\xBD'. Run `zembdns --help`.\",\"ok\":false,"
         "\"summary\":\"Unknown command '\xEF\xBF\xBD'. Run `zembdns --help`.\"}\n",
         ""},
    };
    for (const EntryCase& testCase : cases) {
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

}  // namespace
