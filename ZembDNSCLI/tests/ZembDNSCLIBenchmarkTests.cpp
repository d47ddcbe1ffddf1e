/*
 * Runs the upstream race offline, as text and as JSON, and checks that total failure still lists
 * its results but exits with 1.
 */
#include <gtest/gtest.h>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"

namespace {

// The race of the six public presets, run where nothing leaves the machine.
TEST(ZembDNSCLIBenchmark, ARaceNobodyFinishedPrintsItsRowsAndExitsWithOne) {
    CLITestHome home;
    // Without an offline run the presets could answer, and the expected failures would not hold.
    if (!home.canRunOffline())
        GTEST_SKIP() << "no network namespace for an offline run";
    const CLIRun text = home.runOffline({"benchmark"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.out.starts_with("ZembDNS Encrypted Upstream Race (DoH (POST)):\n")) << text.out;
    for (const char* name : {"Cloudflare 1.1.1.1", "Cloudflare Security", "Quad9 9.9.9.9", "Mullvad AdBlock",
                             "AdGuard DNS", "NextDNS"}) {
        EXPECT_NE(text.out.find("  " + std::string(name) + "\tFAILED ("), std::string::npos) << name;
    }
    // The rows go to standard output, the error to standard error.
    EXPECT_EQ(text.err, "Error: No upstream answered the race.\n");
    const CLIRun json = home.runOffline({"race", "--dot", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(json.out.starts_with("{\"error\":\"No upstream answered the race.\",\"ok\":false,"
                                     "\"protocolMode\":\"DoT (TLS:853)\",\"results\":[")) << json.out;
    EXPECT_EQ(json.out.find("\"succeeded\":true"), std::string::npos);
    // The checks above see only the beginning and one absent text, so the whole output is parsed
    // too.
    EXPECT_TRUE(pythonAcceptsJSON(json.out));
}

}  // namespace
