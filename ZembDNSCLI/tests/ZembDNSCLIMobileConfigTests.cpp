#include <gtest/gtest.h>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

TEST(ZembDNSCLIMobileConfig, OutputFlagsAndExcludedNetworks) {
    CLITestHome home;
    ZembDNSConfig config;
    config.mobileConfigExcludedSSIDs = {"Stored Net"};
    home.writeConfig(config);
    const std::string before = contentsOf(home.configFile());
    const std::filesystem::path first = home.root() / "first.mobileconfig";
    const std::filesystem::path second = home.root() / "second.mobileconfig";

    const CLIRun written = home.run({"mobileconfig", "-o", first.string(), "--output", second.string(),
                                     "--exclude-ssid", "Cafe Net", "--json"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_FALSE(std::filesystem::exists(first));
    ASSERT_TRUE(std::filesystem::exists(second));
    std::string escapedPath;
    for (char c : second.string()) {
        if (c == '/')
            escapedPath += '\\';
        escapedPath += c;
    }
    EXPECT_NE(written.out.find("\"path\":\"" + escapedPath + "\""), std::string::npos) << written.out;
    EXPECT_EQ(written.out.find("\"xml\""), std::string::npos);
    EXPECT_TRUE(pythonAcceptsJSON(written.out));
    const std::string xml = contentsOf(second);
    EXPECT_NE(xml.find("Stored Net"), std::string::npos);
    EXPECT_NE(xml.find("Cafe Net"), std::string::npos);
    EXPECT_EQ(contentsOf(home.configFile()), before);

    // plistlib reads the written profile.
    const ZembTestRunResult loaded =
        zembTestRun({ZEMB_PYTHON, ZEMB_SOURCE_DIR "/dns-core/tests/plist_load.py", second.string()});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("Cafe Net"), std::string::npos);

    // "--output" without a value is ignored: the profile goes to standard output.
    const CLIRun printed = home.run({"mobileconfig", "--output"});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_TRUE(printed.out.starts_with("<?xml")) << printed.out;
    EXPECT_TRUE(printed.out.ends_with("</plist>\n") || printed.out.ends_with("</plist>\n\n")) << printed.out;
}

TEST(ZembDNSCLIMobileConfig, UnusableEndpointAndFailedWriteExitWithOne) {
    CLITestHome home;
    ZembDNSConfig config;
    config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "", "http://plain.test/dns-query");
    home.writeConfig(config);
    const CLIRun invalid = home.run({"mobileconfig"});
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(invalid.err.starts_with("Error: Invalid encrypted DNS endpoint for .mobileconfig profile: ")) << invalid.err;

    CLITestHome other;
    writeFile(other.root() / "file", "x");
    const CLIRun unwritable = other.run({"mobileconfig", "-o", (other.root() / "file" / "p.mobileconfig").string()});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.starts_with("Error: ")) << unwritable.err;
}

}  // namespace
