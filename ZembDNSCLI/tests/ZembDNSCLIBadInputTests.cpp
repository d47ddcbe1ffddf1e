// Arguments the commands cannot act on: each is a usage error (exit 2) that names what is
// wrong, in text and in JSON, and writes nothing.
#include <gtest/gtest.h>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"

namespace {

// Opens with the closing quote of the rejected name, so a case appends it directly: "Invalid
// domain name 'a..b.test" + nameHint reads as one sentence.
const std::string nameHint = "': use letters, digits, '-' and '_' between dots (an international name in its xn-- form).";
// The message must list the types in exactly this order, since the whole text is compared.
const std::string typeNames = "A, NS, CNAME, SOA, PTR, MX, TXT, AAAA, SRV, HTTPS, CAA, ANY";

TEST(ZembDNSCLIBadInput, EachRejectedArgumentIsNamedWithExitTwoAndNothingIsWritten) {
    CLITestHome home;
    ZembDNSConfig config;
    config.localRewrites = {DNSRewriteRule::make("nas.home.test", "192.168.1.5")};
    home.writeConfig(config);
    // The raw text is kept, not the parsed settings, so even a save of equal settings in another
    // layout would show as a write.
    const std::string before = contentsOf(home.configFile());
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Every case needs at least two arguments, because the trace in the loop reads arguments[1].
    // The last case is wrong in both its pattern and its address, and one message must name both.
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
        // The flag goes last, so the words of the text run keep their positions.
        std::vector<std::string> withJSON = c.arguments;
        withJSON.push_back("--json");
        const CLIRun json = home.run(withJSON);
        EXPECT_EQ(json.exitCode, 2);
        std::string encoded;  // as the tool writes JSON text: "/" as "\/"
        for (char ch : c.message)
            encoded += ch == '/' ? std::string("\\/") : std::string(1, ch);
        EXPECT_EQ(json.out, "{\"error\":\"" + encoded + "\",\"ok\":false,\"summary\":\"" + encoded + "\"}\n")
            << json.out;
        // Compared inside the loop, after both the text and the JSON run, so a failure carries the
        // trace of the case that wrote.
        EXPECT_EQ(contentsOf(home.configFile()), before);
    }
    // Names the engine files alike stay accepted: case, outer dots and blanks, "_" labels.
    for (const char* name : {"NAS.Home.Test.", " nas.home.test ", "_dmarc.home.test", "router"})
        EXPECT_EQ(home.run({"test", name}).exitCode, 0) << name;
}

// The shield's verdict: the stored copy of each enabled list is consulted, and a list
// without one makes the verdict incomplete, never a bare ALLOWED.
TEST(ZembDNSCLIDomainTest, ConsultsTheStoredCopiesOfTheEnabledListsAndNamesAMissingOne) {
    CLITestHome home;
    ZembDNSConfig config;
    // With no category enabled, a verdict can only come from the custom lists, the rewrite and the
    // remote lists set up below.
    config.enabledCategories = {};
    config.customBlocklist = {"ads.zemb.test"};
    config.customAllowlist = {"ok.zemb.test"};
    config.localRewrites = {DNSRewriteRule::make("nas.zemb.test", "192.168.1.5")};
    // One template serves every list of every case: the loop changes only its id and its enabled
    // flag, so two lists of a case share the name 'Hosts'.
    RemoteBlocklistSubscription list;
    list.name = "Hosts";
    list.urlString = "https://lists.example/hosts.txt";
    // Agrees with the single rule that is saved as the stored copy.
    list.ruleCount = 1;
    // Works on the same data folder as the tool runs, so a copy saved here is the one they find.
    const RemoteBlocklistCopyStore copies(home.dataFolder());
    struct Case {
        const char* what;
        std::vector<std::pair<bool, bool>> lists;  // enabled, has a stored copy
        // Expected output for shop.zemb.test (allowed), ads.zemb.test (blocked) and
        // listed.zemb.test (listed); the last depends on whether a copy is consulted.
        std::string allowed, allowedJSON, blocked, listed, listedJSON;
    };
    const std::string missing =
        " (incomplete: an enabled remote list that the shield may also enforce was not consulted: 'Hosts' has no "
        "downloaded copy)";
    // Two missing lists change the sentence to the plural, and each is named for itself even when
    // the names are equal.
    const std::string bothMissing =
        " (incomplete: enabled remote lists that the shield may also enforce were not consulted: 'Hosts' has no "
        "downloaded copy; 'Hosts' has no downloaded copy)";
    // The keys come out in alphabetical order, so this one opens the object, before "domain". It
    // is expected only where an enabled list has no copy.
    const std::string missingJSON = "\"complete\":false,";
    const std::string listedBlock = "BLOCKED: listed.zemb.test (rule: =listed.zemb.test, source: Hosts)\n";
    const std::string listedBlockJSON = "{\"domain\":\"listed.zemb.test\",\"ok\":true,\"remoteListsConsulted\":true,"
                                        "\"rule\":\"=listed.zemb.test\",\"source\":\"Hosts\",\"verdict\":\"blocked\"}\n";
    // A disabled list counts for nothing: with or without a copy, it leaves the output as if no
    // list existed, without a "remoteListsConsulted" key. In the third case the disabled list has
    // no copy either, and the answer is still complete. With a list missing, even the block from
    // the custom list carries the note.
    const std::vector<Case> cases = {
        {"no list", {}, "ALLOWED: shop.zemb.test\n",
         "{\"domain\":\"shop.zemb.test\",\"ok\":true,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)\n", "ALLOWED: listed.zemb.test\n",
         "{\"domain\":\"listed.zemb.test\",\"ok\":true,\"verdict\":\"allowed\"}\n"},
        {"a disabled list with a copy", {{false, true}}, "ALLOWED: shop.zemb.test\n",
         "{\"domain\":\"shop.zemb.test\",\"ok\":true,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)\n", "ALLOWED: listed.zemb.test\n",
         "{\"domain\":\"listed.zemb.test\",\"ok\":true,\"verdict\":\"allowed\"}\n"},
        {"an enabled list with a copy", {{false, false}, {true, true}}, "ALLOWED: shop.zemb.test\n",
         "{\"domain\":\"shop.zemb.test\",\"ok\":true,\"remoteListsConsulted\":true,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)\n", listedBlock, listedBlockJSON},
        {"an enabled list without a copy", {{true, false}}, "ALLOWED: shop.zemb.test" + missing + "\n",
         "{" + missingJSON +
             "\"domain\":\"shop.zemb.test\",\"missingRemoteLists\":[\"Hosts\"],\"ok\":true,"
             "\"remoteListsConsulted\":false,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)" + missing + "\n",
         "ALLOWED: listed.zemb.test" + missing + "\n",
         "{" + missingJSON +
             "\"domain\":\"listed.zemb.test\",\"missingRemoteLists\":[\"Hosts\"],\"ok\":true,"
             "\"remoteListsConsulted\":false,\"verdict\":\"allowed\"}\n"},
        {"two enabled lists without a copy", {{true, false}, {true, false}},
         "ALLOWED: shop.zemb.test" + bothMissing + "\n",
         "{" + missingJSON +
             "\"domain\":\"shop.zemb.test\",\"missingRemoteLists\":[\"Hosts\",\"Hosts\"],\"ok\":true,"
             "\"remoteListsConsulted\":false,\"verdict\":\"allowed\"}\n",
         "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)" + bothMissing + "\n",
         "ALLOWED: listed.zemb.test" + bothMissing + "\n",
         "{" + missingJSON +
             "\"domain\":\"listed.zemb.test\",\"missingRemoteLists\":[\"Hosts\",\"Hosts\"],\"ok\":true,"
             "\"remoteListsConsulted\":false,\"verdict\":\"allowed\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Subscriptions and stored copies are both cleared, so each case starts from no lists at
        // all.
        config.remoteSubscriptions.clear();
        std::filesystem::remove_all(copies.folder());
        for (const auto& [enabled, stored] : c.lists) {
            // Copies are saved under the id, so a fresh one keeps two lists with the same name
            // apart.
            list.id = zembMakeUUID();
            list.isEnabled = enabled;
            config.remoteSubscriptions.push_back(list);
            // The rule keeps its leading '=' when reported, which is why listedBlock expects
            // "rule: =listed.zemb.test".
            if (stored)
                copies.save(list.id, BlocklistEngine::parseRules("=listed.zemb.test\n"), std::chrono::system_clock::now());
        }
        // Written once all the lists of the case have their ids; every run below reads this file.
        home.writeConfig(config);
        // No rule matches this name, so only the state of the lists can change the answer.
        const CLIRun allowed = home.run({"test", "shop.zemb.test"});
        EXPECT_EQ(allowed.exitCode, 0);
        EXPECT_EQ(allowed.out, c.allowed);
        EXPECT_EQ(home.run({"test", "shop.zemb.test", "--json"}).out, c.allowedJSON);
        EXPECT_EQ(home.run({"test", "ads.zemb.test"}).out, c.blocked);
        EXPECT_EQ(home.run({"test", "listed.zemb.test"}).out, c.listed);
        EXPECT_EQ(home.run({"test", "listed.zemb.test", "--json"}).out, c.listedJSON);
        // A rewrite outranks every list: nothing is missing for it.
        EXPECT_EQ(home.run({"test", "nas.zemb.test"}).out, "REWRITTEN: nas.zemb.test -> 192.168.1.5 (rule: nas.zemb.test)\n");
        // ... yet it says truly whether every list was consulted.
        std::string consulted;
        // Takes the expected value from the case's own allowedJSON: a missing copy gives
        // "remoteListsConsulted":false followed by a comma. Where the key is in neither form, the
        // string stays empty and the key must be absent below as well.
        for (const char* value : {"true", "false"}) {
            if (c.allowedJSON.find(std::string("\"remoteListsConsulted\":") + value) != std::string::npos)
                consulted = std::string("\"remoteListsConsulted\":") + value + ",";
        }
        // The fragment fits between "ok" and "rule" because the keys are sorted. "complete" is
        // expected in no case, not even where the lists were not consulted.
        EXPECT_EQ(home.run({"test", "nas.zemb.test", "--json"}).out,
                  "{\"domain\":\"nas.zemb.test\",\"ok\":true," + consulted +
                      "\"rule\":\"nas.zemb.test\",\"targetIP\":\"192.168.1.5\",\"verdict\":\"rewritten\"}\n");
        // An allow outranks every block of every list: complete whatever a list holds.
        EXPECT_EQ(home.run({"test", "ok.zemb.test"}).out, "ALLOWLISTED: ok.zemb.test (rule: ok.zemb.test)\n");
        // As for the rewrite, "remoteListsConsulted" may be false here while "complete" stays out.
        EXPECT_EQ(home.run({"test", "ok.zemb.test", "--json"}).out,
                  "{\"domain\":\"ok.zemb.test\",\"ok\":true," + consulted +
                      "\"rule\":\"ok.zemb.test\",\"verdict\":\"allowlisted\"}\n");
    }
}

}  // namespace
