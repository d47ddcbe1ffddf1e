/*
 * Looks up names through the real program against a local DNS server and checks the printed
 * answers, the JSON record and the failures. One server is started for the whole suite, while
 * SetUp gives each test a new home whose stored configuration points at it. Tests that need
 * another upstream overwrite that configuration before their next run, so the order of writes and
 * runs matters. The latency differs from run to run, so the checks match the text before and after
 * it and leave out the number.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"

namespace {

// Runs of the real program against a local unbound through a custom DoH/DoT upstream in
// the stored configuration, trusting the server's throw-away CA.
class ZembDNSCLILookup : public testing::Test {
protected:
    // Runs once before the first test of the suite. The address and ports are known only after
    // start(), so configurations are built later, in SetUp and in the tests.
    static void SetUpTestSuite() {
        unbound_ = std::make_unique<LocalUnbound>();
        unbound_->start();
    }
    // Destroys the server when the suite ends, without waiting for static objects to be destroyed
    // at program exit.
    static void TearDownTestSuite() { unbound_.reset(); }

    // DoH by POST is the stored protocol, but the DoT host and port are filled in too. That lets a
    // test switch to DoT with the --dot flag alone, without writing a new configuration.
    void SetUp() override {
        ZembDNSConfig config;
        config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                         unbound_->dohURL(), "127.0.0.1", unbound_->dotPort());
        home_.writeConfig(config);
    }

    // The server's certificate is signed by a CA that no system store knows. SSL_CERT_FILE makes
    // that CA trusted for this one run, and without it the TLS connection would be refused.
    CLIRun run(const std::vector<std::string>& arguments) {
        return home_.run(arguments, {{"SSL_CERT_FILE", unbound_->caFile().string()}});
    }

    static inline std::unique_ptr<LocalUnbound> unbound_;
    CLITestHome home_;
};

// The first output line is checked in two parts because the measured milliseconds stand between
// them.
struct LookupCase {
    std::vector<std::string> arguments;
    std::string statusStart;  // the status line up to the latency
    std::string statusEnd;    // after the latency
    std::string secondLine;
};

TEST_F(ZembDNSCLILookup, PrintsStatusLineAndAnswers) {
    const std::string doh = " ms \xC2\xB7 127.0.0.1 (DoH (POST))";
    const std::string dot = " ms \xC2\xB7 DoT 127.0.0.1:" + std::to_string(unbound_->dotPort()) + " (DoT (TLS:" +
                            std::to_string(unbound_->dotPort()) + "))";
    // Names are printed in lower case without the final dot, so "A.Zemb.Test." becomes
    // "a.zemb.test", and types in upper case. A flag may stand before the domain. A name that does
    // not exist still exits with 0, because the server did answer.
    const std::vector<LookupCase> cases = {
        {{"lookup", "a.zemb.test"}, "; a.zemb.test A \xC2\xB7 NOERROR \xC2\xB7 ", doh, "\t300s\tA\t192.0.2.1"},
        {{"dig", "--dot", "A.Zemb.Test."}, "; a.zemb.test A \xC2\xB7 NOERROR \xC2\xB7 ", dot, "\t300s\tA\t192.0.2.1"},
        {{"lookup", "a.zemb.test", "aaaa"}, "; a.zemb.test AAAA \xC2\xB7 NOERROR \xC2\xB7 ", doh, "\t300s\tAAAA\t2001:db8::1"},
        {{"lookup", "a.zemb.test", "ptr"}, "; a.zemb.test PTR \xC2\xB7 NOERROR \xC2\xB7 ", doh, "(no records)"},
        {{"lookup", "a.zemb.test", "mx"}, "; a.zemb.test MX \xC2\xB7 NOERROR \xC2\xB7 ", doh, "(no records)"},
        {{"lookup", "nx.zemb.test"}, "; nx.zemb.test A \xC2\xB7 NXDOMAIN \xC2\xB7 ", doh, "(no records)"},
        // Only the exact flag selects DoT.
        {{"lookup", "a.zemb.test", "--DOT"}, "; a.zemb.test A \xC2\xB7 NOERROR \xC2\xB7 ", doh, "\t300s\tA\t192.0.2.1"},
    };
    for (const LookupCase& testCase : cases) {
        const CLIRun result = run(testCase.arguments);
        const std::string label = testCase.arguments[1];
        EXPECT_EQ(result.exitCode, 0) << label << result.err;
        const std::size_t lineEnd = result.out.find('\n');
        // Must stop the test here: npos + 1 wraps to 0, and the code below would take the whole
        // output for the part after the status line.
        ASSERT_NE(lineEnd, std::string::npos) << label;
        const std::string status = result.out.substr(0, lineEnd);
        EXPECT_TRUE(status.starts_with(testCase.statusStart)) << status;
        EXPECT_TRUE(status.ends_with(testCase.statusEnd)) << status;
        const std::string rest = result.out.substr(lineEnd + 1);
        if (testCase.secondLine == "(no records)") {
            EXPECT_EQ(rest, "(no records)\n");
        } else {
            EXPECT_NE(rest.find(testCase.secondLine + "\n"), std::string::npos) << rest;
        }
    }
}

TEST_F(ZembDNSCLILookup, JSONRecordAndFailures) {
    // The record's keys come in alphabetical order, so everything before latencyMs and everything
    // after its number can be compared as fixed text.
    const CLIRun nx = run({"lookup", "--json", "nx.zemb.test"});
    EXPECT_EQ(nx.exitCode, 0);
    EXPECT_TRUE(nx.out.starts_with("{\"answers\":[],\"domain\":\"nx.zemb.test\",\"latencyMs\":")) << nx.out;
    EXPECT_NE(nx.out.find("\"ok\":true,\"protocolMode\":\"DoH (POST)\",\"recordType\":\"A\",\"status\":\"NXDOMAIN\","
                          "\"upstream\":\"127.0.0.1\"}\n"),
              std::string::npos)
        << nx.out;
    EXPECT_TRUE(pythonAcceptsJSON(nx.out));

    // A lookup that fails is the work failing in both modes: exit 1, the JSON record saying why.
    ZembDNSConfig broken;
    // An address without https is left out when the configuration is read, so the lookup has no
    // usable endpoint and fails without asking the server.
    broken.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                     "http://not-encrypted.zemb.test/dns-query");
    home_.writeConfig(broken);
    const CLIRun failedText = run({"lookup", "a.zemb.test"});
    EXPECT_EQ(failedText.exitCode, 1);
    EXPECT_EQ(failedText.out, "");
    // After the warning that the address, which its entry would refuse, was left out.
    EXPECT_TRUE(failedText.err.starts_with("Warning: The configuration could not be read in full: 1 entry was left "
                                           "out (upstream.customDoHURL: "))
        << failedText.err;
    EXPECT_NE(failedText.err.find("\nError: "), std::string::npos) << failedText.err;
    const CLIRun failedJSON = run({"lookup", "a.zemb.test", "--json"});
    EXPECT_EQ(failedJSON.exitCode, 1);
    EXPECT_TRUE(failedJSON.out.starts_with("{\"answers\":[],\"domain\":\"a.zemb.test\",\"error\":\"")) << failedJSON.out;
    EXPECT_NE(failedJSON.out.find("\"ok\":false"), std::string::npos);
    EXPECT_TRUE(pythonAcceptsJSON(failedJSON.out));

    // None of these lists holds a domain. The last two show that a flag is not taken for one.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"lookup"}, {"lookup", "--dot"}, {"lookup", "--json"}}) {
        const CLIRun usage = run(arguments);
        EXPECT_EQ(usage.exitCode, 2) << arguments.back();
        EXPECT_NE((usage.out + usage.err).find("Usage: zembdns-cli lookup <domain>"), std::string::npos);
    }
}

// White space around a custom DoH URL in config.json is no part of it, as around the DoT
// host: both reach the server. An empty DoT host is no host: the lookup fails, says so and
// names no other resolver's, and where DoT is the protocol in use the reader says it left it
// out.
TEST_F(ZembDNSCLILookup, CustomAddressesAreTrimmedAndAnEmptyHostIsNoHost) {
    // Writes the fields as raw JSON, so the blanks and the empty host reach the file exactly as
    // given. Starting from a default configuration keeps the remaining settings valid, and a
    // warning can then come only from the upstream.
    const auto writeUpstream = [&](const std::string& mode, const std::string& url, const std::string& host) {
        nlohmann::json stored = ZembDNSConfig{};
        stored["upstream"] = {{"preset", "custom"},     {"protocolMode", mode},
                              {"nextDNSProfileID", ""}, {"customDoHURL", url},
                              {"customDoTHost", host},  {"customDoTPort", unbound_->dotPort()}};
        home_.writeConfigText(stored.dump(2));
    };
    writeUpstream("doh_post", "  " + unbound_->dohURL() + " \n", "\t127.0.0.1 ");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"lookup", "a.zemb.test"}, {"lookup", "a.zemb.test", "--dot"}}) {
        SCOPED_TRACE(arguments.back());
        const CLIRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("\t300s\tA\t192.0.2.1\n"), std::string::npos) << result.out;
    }

    writeUpstream("doh_post", unbound_->dohURL(), "");
    const CLIRun noHost = run({"lookup", "a.zemb.test", "--dot", "--json"});
    EXPECT_EQ(noHost.exitCode, 1);
    const nlohmann::json record = nlohmann::json::parse(noHost.out);
    // The fallback is the opposite of the expected value, so a record without the "ok" key fails
    // the check too.
    EXPECT_EQ(record.value("ok", true), false);
    EXPECT_EQ(record.dump().find("one.one.one.one"), std::string::npos) << record.dump();
    EXPECT_EQ(record.value("upstream", ""), "Custom DoT");
    // Said as what is missing, never as an endpoint made of the port alone (":853").
    const std::string missing = "No DoT host is set for the custom upstream.";
    EXPECT_EQ(record.value("error", ""), missing);
    const CLIRun noHostText = run({"lookup", "a.zemb.test", "--dot"});
    EXPECT_EQ(noHostText.exitCode, 1);
    // The whole of standard error is this one line. DoH is the stored protocol, so the empty DoT
    // host draws no warning when the file is read, only the error of the lookup that asked for it.
    EXPECT_EQ(noHostText.err, "Error: " + missing + "\n");

    // A host of one blank is trimmed to nothing. Now DoT is the protocol in use, so even status,
    // which looks up no name, gives the warning.
    writeUpstream("dot_tls", unbound_->dohURL(), " ");
    const CLIRun status = run({"status"});
    EXPECT_TRUE(status.err.starts_with("Warning: The configuration could not be read in full: 1 entry was left out "
                                       "(upstream.customDoTHost: the custom DNS-over-TLS server has no host)"))
        << status.err;
    EXPECT_EQ(status.out.find("one.one.one.one"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Custom DoT"), std::string::npos) << status.out;
}

}  // namespace
