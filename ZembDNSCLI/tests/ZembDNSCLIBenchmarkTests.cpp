#include <gtest/gtest.h>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"

namespace {

// The race of the six public presets, run in a network namespace of its own that has only
// a loopback which is down: nothing leaves the machine and every probe fails.
CLIRun runOffline(const CLITestHome& home, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-rn", ZEMB_CLI_PATH});
    const ZembProcessResult result = ZembProcessRunner::run(
        "/usr/bin/unshare", arguments, std::nullopt, std::map<std::string, std::string>{{"XDG_DATA_HOME", home.dataHome().string()}},
        true);
    return CLIRun{result.exitCode, result.stdout, result.stderr};
}

TEST(ZembDNSCLIBenchmark, ARaceNobodyFinishedPrintsItsRowsAndExitsWithOne) {
    CLITestHome home;
    if (!std::filesystem::exists("/usr/bin/unshare") || runOffline(home, {"--version"}).exitCode != 0)
        GTEST_SKIP() << "no network namespace for an offline run";
    const CLIRun text = runOffline(home, {"benchmark"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.out.starts_with("ZembDNS Encrypted Upstream Race (DoH (POST)):\n")) << text.out;
    for (const char* name : {"Cloudflare 1.1.1.1", "Cloudflare Security", "Quad9 9.9.9.9", "Mullvad AdBlock",
                             "AdGuard DNS", "NextDNS"}) {
        EXPECT_NE(text.out.find("  " + std::string(name) + "\tFAILED ("), std::string::npos) << name;
    }
    EXPECT_EQ(text.err, "Error: No upstream answered the race.\n");
    const CLIRun json = runOffline(home, {"race", "--dot", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(json.out.starts_with("{\"error\":\"No upstream answered the race.\",\"ok\":false,"
                                     "\"protocolMode\":\"DoT (TLS:853)\",\"results\":[")) << json.out;
    EXPECT_EQ(json.out.find("\"succeeded\":true"), std::string::npos);
    EXPECT_TRUE(pythonAcceptsJSON(json.out));
}

}  // namespace
