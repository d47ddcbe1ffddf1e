// Arguments the commands cannot act on: each is a usage error (exit 2) that names what is
// wrong, in text and in JSON, and writes nothing.
#include <gtest/gtest.h>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"

namespace {

const std::string nameHint = "': use letters, digits, '-' and '_' between dots (an international name in its xn-- form).";
const std::string typeNames = "A, NS, CNAME, SOA, PTR, MX, TXT, AAAA, SRV, HTTPS, CAA, ANY";

TEST(ZembDNSCLIBadInput, EachRejectedArgumentIsNamedWithExitTwoAndNothingIsWritten) {
    CLITestHome home;
    ZembDNSConfig config;
    config.localRewrites = {DNSRewriteRule::make("nas.home.test", "192.168.1.5")};
    home.writeConfig(config);
    const std::string before = contentsOf(home.configFile());
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"test", "exa mple"}, "Invalid domain name 'exa mple" + nameHint},
        {{"test", "a..b.test"}, "Invalid domain name 'a..b.test" + nameHint},
        {{"test", "*.wild.test"}, "Invalid domain name '*.wild.test" + nameHint},
        {{"test", "https://example.test/"}, "Invalid domain name 'https://example.test/" + nameHint},
        {{"lookup", "www.example.test", "BOGUS"}, "Unknown record type 'BOGUS'. Use one of " + typeNames + "."},
        {{"dig", "www.example.test", "a6", "--dot"}, "Unknown record type 'a6'. Use one of " + typeNames + "."},
        {{"rewrite", "add", "bad-.test", "10.0.0.1"},
         "Invalid domain pattern 'bad-.test': use a name such as printer.lan or *.home.lan."},
        {{"rewrite", "add", "printer.lan", "10.0.0.300"},
         "Invalid IP address '10.0.0.300': use an IPv4 or IPv6 address such as 192.168.1.5."},
        {{"rewrite", "add", "*.", "::g"}, "Invalid domain pattern '*.' and IP address '::g'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1] + " " + c.arguments.back());
        const CLIRun text = home.run(c.arguments);
        EXPECT_EQ(text.exitCode, 2);
        EXPECT_EQ(text.out, "");
        EXPECT_EQ(text.err, "Error: " + c.message + "\n");
        std::vector<std::string> withJSON = c.arguments;
        withJSON.push_back("--json");
        const CLIRun json = home.run(withJSON);
        EXPECT_EQ(json.exitCode, 2);
        std::string encoded;  // as the tool writes JSON text: "/" as "\/"
        for (char ch : c.message)
            encoded += ch == '/' ? std::string("\\/") : std::string(1, ch);
        EXPECT_EQ(json.out, "{\"error\":\"" + encoded + "\",\"ok\":false,\"summary\":\"" + encoded + "\"}\n")
            << json.out;
        EXPECT_EQ(contentsOf(home.configFile()), before);
    }
    // Names the engine files alike stay accepted: case, outer dots and blanks, "_" labels.
    for (const char* name : {"NAS.Home.Test.", " nas.home.test ", "_dmarc.home.test", "router"})
        EXPECT_EQ(home.run({"test", name}).exitCode, 0) << name;
}

TEST(ZembDNSCLIDomainTest, SaysRemoteListsWereNotConsultedWhileOneIsEnabled) {
    CLITestHome home;
    ZembDNSConfig config;
    config.enabledCategories = {};
    config.customBlocklist = {"ads.zemb.test"};
    RemoteBlocklistSubscription list;
    list.id = "8A3C1D52-3C1B-4C43-9D7A-0D4E2B9B7F10";
    list.name = "Hosts";
    list.urlString = "https://lists.example/hosts.txt";
    list.ruleCount = 1;
    struct Case {
        const char* what;
        std::vector<bool> enabled;  // one subscription per entry
        std::string allowedText, allowedJSON, blockedText;
    };
    const std::string note = " (remote lists not consulted: 1 enabled)";
    const std::vector<Case> cases = {
        {"none", {}, "ALLOWED: shop.zemb.test\n", "{\"domain\":\"shop.zemb.test\",\"ok\":true,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)\n"},
        {"one disabled", {false}, "ALLOWED: shop.zemb.test\n",
         "{\"domain\":\"shop.zemb.test\",\"ok\":true,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)\n"},
        {"one of two enabled", {false, true}, "ALLOWED: shop.zemb.test" + note + "\n",
         "{\"domain\":\"shop.zemb.test\",\"ok\":true,\"remoteListsConsulted\":false,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)" + note + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.remoteSubscriptions.clear();
        for (bool enabled : c.enabled) {
            list.isEnabled = enabled;
            list.id.back() = static_cast<char>('0' + config.remoteSubscriptions.size());
            config.remoteSubscriptions.push_back(list);
        }
        home.writeConfig(config);
        const CLIRun allowed = home.run({"test", "shop.zemb.test"});
        EXPECT_EQ(allowed.exitCode, 0);
        EXPECT_EQ(allowed.out, c.allowedText);
        EXPECT_EQ(home.run({"test", "shop.zemb.test", "--json"}).out, c.allowedJSON);
        EXPECT_EQ(home.run({"test", "ads.zemb.test"}).out, c.blockedText);
    }
}

}  // namespace
