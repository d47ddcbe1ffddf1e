#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

struct VerdictCase {
    std::string domain;
    std::string text;
    std::string json;
};

TEST(ZembDNSCLIDomainTest, RewriteBeatsBlockAndNameIsShownAsTyped) {
    CLITestHome home;
    ZembDNSConfig config;
    config.enabledCategories = {};
    config.customBlocklist = {"ads.zemb.test", "off.zemb.test"};
    config.customAllowlist = {"ok.ads.zemb.test"};
    config.localRewrites = {DNSRewriteRule::make("*.ads.zemb.test", "10.1.1.1"),
                            DNSRewriteRule::make("off.zemb.test", "10.2.2.2", "", false)};
    home.writeConfig(config);
    const std::vector<VerdictCase> cases = {
        {"X.Ads.Zemb.Test.", "REWRITTEN: X.Ads.Zemb.Test. -> 10.1.1.1 (rule: *.ads.zemb.test)\n",
         "{\"domain\":\"X.Ads.Zemb.Test.\",\"ok\":true,\"rule\":\"*.ads.zemb.test\",\"targetIP\":\"10.1.1.1\",\"verdict\":\"rewritten\"}\n"},
        // A disabled rewrite never matches, so the block rule decides.
        {"OFF.zemb.test", "BLOCKED: OFF.zemb.test (rule: off.zemb.test, source: Custom Blocklist)\n",
         "{\"domain\":\"OFF.zemb.test\",\"ok\":true,\"rule\":\"off.zemb.test\",\"source\":\"Custom Blocklist\",\"verdict\":\"blocked\"}\n"},
        {"free.test", "ALLOWED: free.test\n", "{\"domain\":\"free.test\",\"ok\":true,\"verdict\":\"allowed\"}\n"},
    };
    for (const VerdictCase& testCase : cases) {
        const CLIRun text = home.run({"test", testCase.domain});
        EXPECT_EQ(text.exitCode, 0) << testCase.domain;
        EXPECT_EQ(text.out, testCase.text);
        const CLIRun json = home.run({"test", "--json", testCase.domain});
        EXPECT_EQ(json.exitCode, 0) << testCase.domain;
        EXPECT_EQ(json.out, testCase.json);
    }
    const CLIRun usage = home.run({"test", "--json"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.out.find("Usage: zembdns-cli test <domain> [--json]"), std::string::npos);
}

// The user's rewrite of a machine's own name, added by the tool, is what the forwarder
// serves and what `test` says; a name under localhost no rewrite takes is answered here
// whatever a block rule says, and `test` says so. The forwarder is fed the stored rules as
// the application feeds it; its upstream is a closed loopback port.
TEST(ZembDNSCLIDomainTest, TheVerdictIsWhatTheForwarderServesForTheMachinesOwnNames) {
    CLITestHome home;
    ZembDNSConfig stored;
    stored.enabledCategories = {};
    stored.customBlocklist = {"printer.localhost", "ads.zemb.test"};
    home.writeConfig(stored);
    for (const auto& [pattern, address] : {std::pair{"dev.localhost", "10.0.0.5"}, {"localhost", "10.9.9.9"}})
        ASSERT_EQ(home.run({"rewrite", "add", pattern, address}).exitCode, 0);
    const ZembDNSConfig config = home.readConfig();

    auto blocklist =
        std::make_shared<BlocklistEngine>(config.enabledCategories, config.customBlocklist, config.customAllowlist);
    LocalDNSProxyServer::RuntimeConfig runtime;
    runtime.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                                      "127.0.0.1", LoopbackTestClient::unusedPort());
    auto server = LocalDNSProxyServer::create(blocklist,
                                              std::make_shared<EncryptedDNSResolver>(std::make_shared<DNSCache>(100)),
                                              std::make_shared<DNSRewriteEngine>(config.localRewrites), runtime);
    std::vector<std::string> logged;
    std::mutex loggedMutex;
    server->setCallbacks(
        [&](DNSQueryLogEntry&& entry) {
            std::lock_guard lock(loggedMutex);
            logged.push_back(entry.domain + " " + std::string(entry.action.rawValue()));
        },
        nullptr);
    server->start(0);
    const std::uint16_t port = server->currentStatus().listeningPort;

    struct Case {
        std::string name;
        std::string verdict;  // `test`'s line
        std::string served;   // the forwarder's A answer
    };
    const std::vector<Case> cases = {
        {"dev.localhost", "REWRITTEN: dev.localhost -> 10.0.0.5 (rule: dev.localhost)", "10.0.0.5"},
        {"localhost", "REWRITTEN: localhost -> 10.9.9.9 (rule: localhost)", "10.9.9.9"},
        {"printer.localhost",
         "THIS MACHINE: printer.localhost (its own name: answered locally with 127.0.0.1 or ::1, never blocked or "
         "forwarded)",
         "127.0.0.1"},
        {"ads.zemb.test", "BLOCKED: ads.zemb.test (rule: ads.zemb.test, source: Custom Blocklist)", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(home.run({"test", c.name}).out, c.verdict + "\n");
        const auto reply = LoopbackTestClient::udpExchange(
            port, DNSWireCodec::buildQuery(0x5151, c.name, DNSRecordType::a, 1, true, false));
        ASSERT_TRUE(reply);
        const DNSPacket packet = DNSWireCodec::parse(*reply);
        ASSERT_EQ(packet.answers.size(), 1u);
        EXPECT_EQ(packet.answers.front().formattedValue, c.served);
    }
    server->stop();
    // The user's rules are logged, so counted; the machine's own answer is not.
    std::lock_guard lock(loggedMutex);
    EXPECT_EQ(logged, (std::vector<std::string>{"dev.localhost rewritten", "localhost rewritten",
                                                "ads.zemb.test blocked"}));
}

// A machine's own name no rewrite takes is answered by the forwarder itself: `test` says
// so in words of its own, as the studio's tester does, never "ALLOWED" (the word for a
// forwarded name); no list can change it, so a list without a copy leaves it complete.
TEST(ZembDNSCLIDomainTest, TheMachinesOwnNamesHaveTheirOwnVerdict) {
    CLITestHome home;
    ZembDNSConfig config;
    config.enabledCategories = {};
    config.customBlocklist = {"printer.localhost", "||printer.localhost^"};
    RemoteBlocklistSubscription list;
    list.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    list.name = "Never downloaded";
    list.urlString = "https://lists.zemb.test/x.txt";
    list.isEnabled = true;
    config.remoteSubscriptions = {list};
    home.writeConfig(config);
    for (const std::string name : {"localhost", "LocalHost.", "a.printer.localhost"}) {
        SCOPED_TRACE(name);
        const CLIRun text = home.run({"test", name});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_EQ(text.out, "THIS MACHINE: " + name +
                                " (its own name: answered locally with 127.0.0.1 or ::1, never blocked or forwarded)\n");
        const CLIRun json = home.run({"test", name, "--json"});
        EXPECT_EQ(json.exitCode, 0);
        EXPECT_EQ(nlohmann::json::parse(json.out),
                  nlohmann::json({{"ok", true},
                                  {"domain", name},
                                  {"verdict", "thisMachine"},
                                  {"answers", {"127.0.0.1", "::1"}},
                                  {"remoteListsConsulted", false}}));
    }
    // A name that only ends in the same letters is no machine name.
    EXPECT_EQ(home.run({"test", "mylocalhost.test"}).out.substr(0, 9), "ALLOWED: ");
}

TEST(ZembDNSCLIRewrite, AddReplacesAnyCaseAndPutsTheNewRuleFirst) {
    CLITestHome home;
    EXPECT_EQ(home.run({"rewrite", "add", "nas.home.test", "192.168.1.5"}).out,
              "Added rewrite: nas.home.test -> 192.168.1.5\n");
    EXPECT_EQ(home.run({"rewrite", "add", "tv.home.test", "192.168.1.6"}).exitCode, 0);
    const std::string firstID = home.readConfig().localRewrites.at(1).id;
    const CLIRun again = home.run({"REWRITE", "ADD", "NAS.Home.Test", "192.168.1.7", "--json"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.starts_with("{\"ok\":true,\"rule\":{\"domainPattern\":\"nas.home.test\",\"id\":\""))
        << again.out;
    const ZembDNSConfig config = home.readConfig();
    ASSERT_EQ(config.localRewrites.size(), 2u);
    EXPECT_EQ(config.localRewrites[0].domainPattern, "nas.home.test");
    EXPECT_EQ(config.localRewrites[0].targetIP, "192.168.1.7");
    EXPECT_NE(config.localRewrites[0].id, firstID);
    EXPECT_EQ(config.localRewrites[1].domainPattern, "tv.home.test");

    // Blanks around a typed pattern name the same rule, as the rule itself trims them.
    EXPECT_EQ(home.run({"rewrite", "add", " tv.home.test", "192.168.1.8"}).exitCode, 0);
    EXPECT_EQ(home.readConfig().localRewrites.size(), 2u);
    EXPECT_EQ(home.run({"rewrite", "remove", " TV.home.test"}).out,
              "Removed 1 rewrite rule(s) matching ' tv.home.test'.\n");
    EXPECT_EQ(home.run({"rewrite"}).out, "[ON ] nas.home.test -> 192.168.1.7\n");
}

// A rule added again as it is stays the same rule: its id (which a change the application
// keeps for it names) and its note; another address makes a new rule.
TEST(ZembDNSCLIRewrite, AddingARuleThatIsThereUnchangedKeepsItsIDAndNote) {
    const std::string nasID = "0A000000-0000-4000-8000-000000000001";
    const struct {
        std::string typed;
        std::string address;
        bool enabled;  // the stored rule's
        bool sameRule;
    } cases[] = {
        {"nas.lan", "10.0.0.5", true, true},
        {" NAS.lan.", "10.0.0.5", true, true},
        {"nas.lan", "10.0.0.6", true, false},
        {"nas.lan", "10.0.0.5", false, false},  // switched on again: a change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed + " " + c.address);
        CLITestHome home;
        ZembDNSConfig config;
        config.localRewrites = {DNSRewriteRule::make("tv.lan", "10.0.0.7"),
                                DNSRewriteRule::make("nas.lan", "10.0.0.5", "the attic", c.enabled, nasID)};
        home.writeConfig(config);
        const CLIRun run = home.run({"rewrite", "add", c.typed, c.address, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<DNSRewriteRule> rules = home.readConfig().localRewrites;
        ASSERT_EQ(rules.size(), 2u);
        EXPECT_EQ(rules[0].domainPattern, "nas.lan");
        EXPECT_EQ(rules[0].targetIP, c.address);
        EXPECT_TRUE(rules[0].isEnabled);
        EXPECT_EQ(rules[0].id == nasID, c.sameRule);
        EXPECT_EQ(rules[0].note, c.sameRule ? "the attic" : "");
        EXPECT_EQ(nlohmann::json::parse(run.out).at("rule").at("id"), rules[0].id) << "the rule as stored";
    }
}

TEST(ZembDNSCLIRewrite, OnePatternInAnySpellingIsOneRowInItsNormalForm) {
    CLITestHome home;
    const struct {
        std::string typed;
        std::string address;
        std::string out;
    } adds[] = {
        {"printer.lan", "10.0.0.1", "Added rewrite: printer.lan -> 10.0.0.1\n"},
        {"printer.lan.", "10.0.0.2", "Added rewrite: printer.lan -> 10.0.0.2\n"},
        {" .Printer.LAN.", "10.0.0.3", "Added rewrite: printer.lan -> 10.0.0.3\n"},
        {"*.Lab.Test.", "10.0.0.4", "Added rewrite: *.lab.test -> 10.0.0.4\n"},
    };
    for (const auto& add : adds) {
        const CLIRun run = home.run({"rewrite", "add", add.typed, add.address});
        EXPECT_EQ(run.exitCode, 0) << add.typed;
        EXPECT_EQ(run.out, add.out);
    }
    EXPECT_EQ(home.run({"rewrite"}).out, "[ON ] *.lab.test -> 10.0.0.4\n[ON ] printer.lan -> 10.0.0.3\n");
    EXPECT_EQ(home.run({"test", "PRINTER.lan"}).out, "REWRITTEN: PRINTER.lan -> 10.0.0.3 (rule: printer.lan)\n");
    EXPECT_EQ(home.run({"rewrite", "remove", "printer.lan.", "--json"}).out, "{\"ok\":true,\"removed\":1}\n");
    EXPECT_EQ(home.run({"rewrite", "remove", "*.lab.test..", "--json"}).out, "{\"ok\":true,\"removed\":1}\n");
}

TEST(ZembDNSCLIRewrite, RejectedArgumentsWriteNothingAndRemovingNothingStillSaves) {
    CLITestHome home;
    home.run({"rewrite", "add", "nas.home.test", "192.168.1.5"});
    const std::string before = contentsOf(home.configFile());
    struct Rejected {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Rejected> cases = {
        {{"rewrite", "add", "bad.test", "999.1.1.1"},
         "Error: Invalid IP address '999.1.1.1': use an IPv4 or IPv6 address such as 192.168.1.5.\n"},
        {{"rewrite", "add", "bad-.test", "10.0.0.1"},
         "Error: Invalid domain pattern 'bad-.test': use a name such as printer.lan or *.home.lan.\n"},
        {{"rewrite", "add", "bad-.test", "10.0.0"}, "Error: Invalid domain pattern 'bad-.test' and IP address '10.0.0'.\n"},
        {{"rewrite", "add", "only.test"}, "Error: Usage: zembdns-cli rewrite add <domain|*.suffix> <ipv4|ipv6> [--json]\n"},
        {{"rewrite", "remove"}, "Error: Usage: zembdns-cli rewrite remove <domain|*.suffix> [--json]\n"},
        {{"rewrite", "purge"}, "Error: Usage: zembdns-cli rewrite <list|add|remove> ...\n"},
    };
    for (const Rejected& testCase : cases) {
        const CLIRun run = home.run(testCase.arguments);
        EXPECT_EQ(run.exitCode, 2) << testCase.arguments.back();
        if (!testCase.err.empty()) {
            EXPECT_EQ(run.err, testCase.err);
        }
        EXPECT_EQ(contentsOf(home.configFile()), before) << testCase.arguments.back();
    }
    const CLIRun none = home.run({"rewrite", "rm", "other.test"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "Removed 0 rewrite rule(s) matching 'other.test'.\n");
    EXPECT_EQ(home.run({"rewrite", "rm", "nas.home.test", "--json"}).out, "{\"ok\":true,\"removed\":1}\n");
    EXPECT_EQ(home.run({"rewrite", "list", "--json"}).out, "{\"ok\":true,\"rewrites\":[]}\n");
    EXPECT_TRUE(home.run({"rewrite"}).out.starts_with("No local DNS rewrites configured. Add one with: zembdns-cli rewrite add '*."));
}

TEST(ZembDNSCLIRewrite, UnreadableConfigIsKeptByReadersAndCopiedByWritersThatSaySo) {
    ZembDNSConfig config;
    nlohmann::json stored = config;
    stored["activeProfileKind"] = "moon";  // no such profile
    const std::string corrupt = stored.dump(2);
    struct Writer {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::vector<Writer> writers = {
        {{"shield", "off", "--json"}, "{\"ok\":true,\"shieldEnabled\":false,\"summary\":\"ZembDNS Shield set to PAUSED.\"}\n"},
        {{"profile", "office"},
         "ZembDNS switched to 'Office' profile.\nupstream Cloudflare 1.1.1.1 \xE2\x86\x92 Quad9 9.9.9.9 \xC2\xB7 "
         "categories 4 \xE2\x86\x92 3\n"},
        {{"rewrite", "add", "a.test", "10.0.0.1"}, "Added rewrite: a.test -> 10.0.0.1\n"},
        {{"rewrite", "remove", "a.test", "--json"}, "{\"ok\":true,\"removed\":0}\n"},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.arguments.front());
        CLITestHome home;
        home.writeConfigText(corrupt);
        // Readers say so as writers do, and change nothing; a verdict of the shield cannot
        // be given without its rules.
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"status"}, {"test", "a.test"}, {"profiles"}, {"rewrite", "list"}, {"mobileconfig"}}) {
            const CLIRun read = home.run(arguments);
            EXPECT_TRUE(
                read.err.starts_with("Warning: The configuration could not be read (config.json does not "
                                     "read as a configuration: "))
                << arguments.front() << read.err;
            EXPECT_EQ(contentsOf(home.configFile()), corrupt) << arguments.front();
            if (arguments.front() == "test") {
                EXPECT_EQ(read.exitCode, 1);
                EXPECT_EQ(read.out, "");
                EXPECT_NE(read.err.find(
                              "Error: No verdict: the shield's rules are in the configuration, which could "
                              "not be read.\n"),
                          std::string::npos)
                    << read.err;
            }
        }
        const CLIRun run = home.run(writer.arguments);
        EXPECT_EQ(run.exitCode, 0);
        if (writer.out.starts_with("{")) {
            // One line of JSON still, which carries the warning of standard error as well.
            nlohmann::json record = nlohmann::json::parse(run.out);
            const std::string prefix = "Warning: ";
            ASSERT_TRUE(run.err.starts_with(prefix) && run.err.ends_with("\n")) << run.err;
            EXPECT_EQ(record["warnings"],
                      nlohmann::json::array({run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1)}));
            record.erase("warnings");
            EXPECT_EQ(record, nlohmann::json::parse(writer.out));
        } else {
            EXPECT_EQ(run.out, writer.out);  // standard output keeps its own lines alone
        }
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(home.dataFolder())) {
            if (entry.path().filename().string().starts_with("config.json.unreadable-"))
                copies.push_back(entry.path());
        }
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(contentsOf(copies[0]), corrupt);
        EXPECT_EQ(run.err, "Warning: The configuration could not be read and was kept as " + copies[0].string() +
                               "; rules, rewrites and WireGuard profiles are back to their defaults.\n");
        const std::string log = contentsOf(home.dataFolder() / "logs" / "zembdns.log");
        EXPECT_NE(log.find("\"level\":\"warn\""), std::string::npos) << log;
        EXPECT_NE(log.find(copies[0].filename().string()), std::string::npos) << log;
        // Told once: the file reads now.
        EXPECT_EQ(home.run(writer.arguments).err, "");
    }
}

// A file that is not JSON, kept aside by a write as copy A, as its warning says; then more
// broken files, each kept by a write: copy A, which holds the user's rules, stays, and each
// copy removed to make room is named where it goes.
TEST(ZembDNSCLIRewrite, TheFirstCopyOfAnUnreadableFileOutlastsLaterOnesAndEachRemovalIsTold) {
    CLITestHome home;
    const std::string prefix = "Warning: The configuration could not be read and was kept as ";
    std::vector<std::string> keptAs;
    std::vector<std::string> removals;
    for (int broken = 0; broken < 5; ++broken) {
        home.writeConfigText("{\"customBlocklist\": [\"mine-" + std::to_string(broken) + ".example\"");
        const CLIRun run = home.run({"rewrite", "add", "a.test", "10.0.0.1"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix))
                keptAs.push_back(line.substr(prefix.size(), line.find(';') - prefix.size()));
            else
                removals.push_back(line);
        }
        ASSERT_EQ(keptAs.size(), static_cast<std::size_t>(broken + 1)) << run.err;
    }
    ASSERT_TRUE(std::filesystem::exists(keptAs[0])) << "copy A, as its warning named it";
    EXPECT_NE(contentsOf(keptAs[0]).find("mine-0.example"), std::string::npos);
    const auto removal = [](const std::string& copy) {
        return "Warning: An earlier copy of an unreadable configuration, " + copy +
               ", was removed: the first copy and the 2 newest are kept.";
    };
    EXPECT_EQ(removals, (std::vector<std::string>{removal(keptAs[1]), removal(keptAs[2])}));
    // By what they hold: a name freed within the second may be taken again.
    std::set<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(home.dataFolder()))
        if (entry.path().filename().string().starts_with("config.json.unreadable-"))
            held.insert(contentsOf(entry.path()).substr(22, 6));
    EXPECT_EQ(held, (std::set<std::string>{"mine-0", "mine-3", "mine-4"}));
}

TEST(ZembDNSCLIRewrite, PatternsTheEngineFilesAlikeAreOneRule) {
    CLITestHome home;
    for (const auto& [pattern, address] : std::vector<std::pair<std::string, std::string>>{
             {"a.test", "1.1.1.1"}, {"a.test.", "2.2.2.2"}, {".A.test", "3.3.3.3"}, {" ..a.TEST ", "4.4.4.4"}}) {
        ASSERT_EQ(home.run({"rewrite", "add", pattern, address}).exitCode, 0) << pattern;
        const std::vector<DNSRewriteRule> rules = home.readConfig().localRewrites;
        ASSERT_EQ(rules.size(), 1u) << pattern;
        EXPECT_EQ(rules[0].targetIP, address);
        EXPECT_EQ(home.run({"test", "a.test"}).out, "REWRITTEN: a.test -> " + address + " (rule: " + rules[0].domainPattern + ")\n");
    }
    // A wildcard is another rule; removing matches in the engine's form too.
    ASSERT_EQ(home.run({"rewrite", "add", "*.a.test", "5.5.5.5"}).exitCode, 0);
    EXPECT_EQ(home.readConfig().localRewrites.size(), 2u);
    EXPECT_EQ(home.run({"rewrite", "remove", "A.TEST.", "--json"}).out, "{\"ok\":true,\"removed\":1}\n");
    EXPECT_EQ(home.run({"rewrite", "remove", "*.a.test..", "--json"}).out, "{\"ok\":true,\"removed\":1}\n");
    EXPECT_TRUE(home.readConfig().localRewrites.empty());
}

}  // namespace
