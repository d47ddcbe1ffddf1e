#include <gtest/gtest.h>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"

namespace {

const std::string defaultLine =
    "ZembDNS Shield: ON \xC2\xB7 Profile: home \xC2\xB7 Upstream: Cloudflare 1.1.1.1 (DoH (POST)) \xC2\xB7 Port :5354 "
    "\xC2\xB7 Rewrites: 0 \xC2\xB7 24h blocked 0/0";

TEST(ZembDNSCLIStatus, FreshFolderGivesTheDefaultLineAndCreatesNothing) {
    CLITestHome home;
    const CLIRun text = home.run({"status"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, defaultLine + "\n");
    const CLIRun json = home.run({"STATUS", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, "{\"activeRewrites\":0,\"blocked24h\":0,\"ok\":true,\"profile\":\"home\","
                        "\"protocolMode\":\"DoH (POST)\",\"proxyPort\":5354,\"shieldEnabled\":true,\"summary\":\"" +
                            defaultLine.substr(0, defaultLine.size() - 2) + "\\/0\",\"total24h\":0,\"upstream\":\"Cloudflare 1.1.1.1\"}\n");
    EXPECT_TRUE(pythonAcceptsJSON(json.out));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome()));
}

TEST(ZembDNSCLIStatus, CountsOnlyEnabledRewrites) {
    CLITestHome home;
    ZembDNSConfig config;
    config.shieldEnabled = false;
    config.activeProfileKind = NetworkProfileKind::office;
    config.localRewrites = {DNSRewriteRule::make("a.test", "10.0.0.1"), DNSRewriteRule::make("b.test", "10.0.0.2", "", false)};
    home.writeConfig(config);
    const CLIRun run = home.run({"status"});
    EXPECT_NE(run.out.find("ZembDNS Shield: OFF \xC2\xB7 Profile: office"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Rewrites: 1 \xC2\xB7"), std::string::npos) << run.out;
}

struct ShieldCase {
    bool stored;
    std::vector<std::string> arguments;
    std::string out;
    bool saved;
};

TEST(ZembDNSCLIShield, ActionWordsSetSaveAndPrint) {
    const std::vector<ShieldCase> cases = {
        {true, {"shield", "on"}, "ZembDNS Shield set to ENABLED.\n", true},
        {false, {"shield", "ON"}, "ZembDNS Shield set to ENABLED.\n", true},
        {true, {"shield", "false"}, "ZembDNS Shield set to PAUSED.\n", false},
        {true, {"shield"}, "ZembDNS Shield set to PAUSED.\n", false},
        {false, {"shield", "-x"}, "ZembDNS Shield set to ENABLED.\n", true},
        {true, {"shield", "--json", "off"}, "{\"ok\":true,\"shieldEnabled\":false,\"summary\":\"ZembDNS Shield set to PAUSED.\"}\n", false},
    };
    for (const ShieldCase& testCase : cases) {
        CLITestHome home;
        ZembDNSConfig config;
        config.shieldEnabled = testCase.stored;
        home.writeConfig(config);
        const CLIRun run = home.run(testCase.arguments);
        const std::string label = testCase.arguments.back();
        EXPECT_EQ(run.exitCode, 0) << label;
        EXPECT_EQ(run.out, testCase.out) << label;
        EXPECT_EQ(home.readConfig().shieldEnabled, testCase.saved) << label;
    }
}

TEST(ZembDNSCLIShield, UnknownWordIsAUsageErrorAndSavesNothing) {
    CLITestHome home;
    const CLIRun run = home.run({"shield", "maybe"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Error: Usage: zembdns shield [on|off|toggle] [--json]\n");
    EXPECT_FALSE(std::filesystem::exists(home.configFile()));
}

TEST(ZembDNSCLIProfile, SwitchesByLenientNameAndRejectsUnknownOnes) {
    CLITestHome home;
    const CLIRun run = home.run({"profile", "Public_Cafe", "--json"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "{\"ok\":true,\"profile\":\"public-cafe\",\"summary\":\"ZembDNS switched to 'Public Caf\xC3\xA9' profile.\"}\n");
    EXPECT_EQ(home.readConfig().activeProfileKind, NetworkProfileKind::publicCafe);

    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"profile"}, {"profile", "moon"}}) {
        const std::string before = contentsOf(home.configFile());
        const CLIRun rejected = home.run(arguments);
        EXPECT_EQ(rejected.exitCode, 2);
        EXPECT_EQ(rejected.err, "Error: Usage: zembdns profile <home|office|public-cafe|max-privacy> [--json]\n");
        EXPECT_EQ(contentsOf(home.configFile()), before);
    }
}

TEST(ZembDNSCLIProfile, ListsProfilesAndMarksTheActiveOne) {
    CLITestHome home;
    ZembDNSConfig config;
    config.activeProfileKind = NetworkProfileKind::office;
    home.writeConfig(config);
    EXPECT_EQ(home.run({"profiles"}).out,
              "  home\tHome\n* office\tOffice\n  public-cafe\tPublic Caf\xC3\xA9\n  max-privacy\tMax Privacy\n");
    const CLIRun json = home.run({"profiles", "--json"});
    EXPECT_EQ(json.out,
              "{\"active\":\"office\",\"ok\":true,\"profiles\":[{\"active\":false,\"slug\":\"home\",\"title\":\"Home\"},"
              "{\"active\":true,\"slug\":\"office\",\"title\":\"Office\"},{\"active\":false,\"slug\":\"public-cafe\","
              "\"title\":\"Public Caf\xC3\xA9\"},{\"active\":false,\"slug\":\"max-privacy\",\"title\":\"Max Privacy\"}],"
              "\"summary\":\"Active profile: office.\"}\n");
}

TEST(ZembDNSCLIShield, FailedSaveExitsWithOne) {
    CLITestHome home;
    // A file where the data folder's parent should be: no save can succeed, also as root.
    std::filesystem::create_directories(home.dataHome());
    writeFile(home.dataHome() / "Zembrakor", "not a folder");
    const CLIRun shield = home.run({"shield", "on", "--json"});
    EXPECT_EQ(shield.exitCode, 1);
    EXPECT_EQ(shield.out, "{\"error\":\"Failed to save ZembDNS configuration.\",\"ok\":false,"
                          "\"summary\":\"Failed to save ZembDNS configuration.\"}\n");
    const CLIRun profile = home.run({"profile", "home"});
    EXPECT_EQ(profile.exitCode, 1);
    EXPECT_EQ(profile.err, "Error: Failed to save ZembDNS profile.\n");
}

}  // namespace

namespace {

TEST(ZembDNSCLIFlush, ReportsTheToolsOutcomeAndExitsWithZero) {
    CLITestHome home;
    const CLIRun text = home.run({"flush"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out == "Flushed DNS cache via resolvectl.\n" || text.out == "resolvectl did not report success.\n")
        << text.out;
    const CLIRun json = home.run({"flush", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(json.out == "{\"ok\":true,\"summary\":\"Flushed DNS cache via resolvectl.\"}\n" ||
                json.out == "{\"ok\":false,\"summary\":\"resolvectl did not report success.\"}\n")
        << json.out;
    EXPECT_FALSE(std::filesystem::exists(home.dataHome()));
}

}  // namespace
