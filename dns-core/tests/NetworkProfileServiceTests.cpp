/*
 * Checks NetworkProfileService from its text parsers up to the complete DNS inspection. The
 * parsers and the rule evaluation are called directly with tables of input and expected result.
 * The methods that touch the system get their sources from SystemFixture, which puts a resolv.conf
 * and a scripted resolvectl in a temporary folder, and from FixtureNetworkManager, which returns
 * preset answers. One test runs on the real machine instead and therefore compares results with
 * one another rather than with fixed values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// NetworkManager's answers, fixed by the test; nothing stands for "not running".
struct FixtureNetworkManager : NetworkManagerSource {
    // Returned as it stands, so blank, padded or malformed names reach the service untouched.
    std::optional<std::string> ssid;
    // Nothing means that NetworkManager is not running, while an empty list means that it runs
    // without active connections. networkManagerFound depends on this difference.
    std::optional<Strings> names;
    std::optional<std::string> primaryAccessPointSSID() override { return ssid; }
    std::optional<Strings> activeConnectionNames() override { return names; }
    std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() override { return std::nullopt; }
};

// A folder with a resolv.conf and, when asked, a stand-in resolvectl: a shell script that
// records its arguments and prints `output` (no single quotes in it) with the exit status given.
class SystemFixture {
public:
    SystemFixture() : folder_("zemb-netprofile") {}

    // The paths are handed out whether or not the files exist, so a test stages a missing file or
    // tool simply by not writing it. Without a manager, one with no answers is used, which looks
    // like NetworkManager not running.
    NetworkProfileService::SystemSources sources(std::shared_ptr<FixtureNetworkManager> manager = nullptr) const {
        if (!manager)
            manager = std::make_shared<FixtureNetworkManager>();
        return {root() / "resolv.conf", root() / "resolvectl", manager};
    }
    void writeResolvConf(const std::string& text) const { writeFile(root() / "resolv.conf", text); }
    void writeResolvectl(const std::string& output, int status) const {
        fs::path script = root() / "resolvectl";
        // Each argument goes on a line of its own and is appended, so a second run would show up
        // in the record as well. The output is passed to printf as data for '%s', so percent signs
        // and backslashes in it come out unchanged. The chmod that follows is what makes the
        // script runnable.
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (root() / "arguments").string() +
                              "'\nprintf '%s' '" + output + "'\nexit " + std::to_string(status) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    // Empty when the script never ran, which is how tests show that the tool was not called.
    std::string arguments() const { return contentsOf(root() / "arguments"); }
    fs::path root() const { return folder_.path(); }

private:
    ZembTestFolder folder_;
};

}  // namespace

TEST(NetworkProfileService, WildcardIsAnAnchoredCaseFoldedGlob) {
    struct Case {
        std::string text;
        std::string pattern;
        bool matches;
    };
    // Only "*" is special: "?", "[ab]", "+", "." and the backslash stand for themselves, and case
    // folding reaches beyond ASCII. "abcbc" against "a*bc" needs a second try, since the first
    // "bc" leaves text over and the star has to grow to cover it. The row with 200 letters can
    // never match and would take a matcher that tries every split at every star extremely long.
    const std::vector<Case> cases = {
        {"a.bc", "a.b*", true},
        {"A.B", "a.b*", true},
        {"axbc", "a.b*", false},
        {"guest-5G", "*Guest*", true},
        {"Guest", "*Guest*", true},
        {"my-guest", "*Guest", true},
        {"guests", "*Guest", false},
        {"anything at all", "*", true},
        {"", "*", true},
        {"", "", true},
        {"x", "", false},
        {"abc", "a?c", false},
        {"a?c", "a?c", true},
        {"ab", "[ab]b", false},
        {"[ab]b", "[ab]b", true},
        {"a+b", "a+b", true},
        {"aab", "a+b", false},
        {"xa\\bx", "*a\\b*", true},
        {"ÜNÏCODE-Café", "ünï*café", true},
        {"aXXbYYc", "a*b*c", true},
        {"aXXbYYcd", "a*b*c", false},
        {"abcbc", "a*bc", true},
        {std::string(200, 'a'), "*a*a*a*a*a*a*a*b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkProfileService::matchesWildcard(c.text, c.pattern), c.matches)
            << '"' << c.text << "\" ~ \"" << c.pattern << '"';
}

TEST(NetworkProfileService, NameserverLinesOfAResolverReport) {
    struct Case {
        std::string report;
        Strings resolvers;
    };
    // Repeated servers are kept once, in order of first appearance. A line counts only with a
    // lower-case "nameserver", an index in brackets and a value. Addresses such as 2001:db8::1
    // contain colons themselves, so only the first colon separates key from value. The last report
    // also ends lines with CR LF, U+2028 and U+0085.
    const std::vector<Case> cases = {
        {"resolver #1\n  nameserver[0] : 9.9.9.9\n  nameserver[1] : 9.9.9.9\nresolver #2\n  nameserver[0] : 127.0.0.1\n",
         {"9.9.9.9", "127.0.0.1"}},
        {"nameserver 1.1.1.1\nnameserver[0]:\nnameserver[1] :   \n", {}},
        {"Nameserver[0] : 1.1.1.1\n  search domain[0] : lan\n", {}},
        {"nameserver[0] : 2001:db8::1\r\nnameserver[1] : ::1\u2028nameserver[2]: 8.8.8.8\u0085", {"2001:db8::1", "::1", "8.8.8.8"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkProfileService::parseNameservers(c.report), c.resolvers) << c.report;
}

TEST(NetworkProfileService, NameserverLinesOfResolvConf) {
    struct Case {
        std::string text;
        Strings resolvers;
    };
    // A space or a tab may follow the keyword, and a trailing comment is cut off. The second text
    // yields nothing: its lines are commented out, use a longer keyword, are indented, or have no
    // address. The zone in "fe80::1%eth0" belongs to the address and stays.
    const std::vector<Case> cases = {
        {"# Generated\nsearch lan\nnameserver 192.0.2.1\nnameserver\t2001:db8::53 # comment\nnameserver 192.0.2.1\n",
         {"192.0.2.1", "2001:db8::53"}},
        {"#nameserver 192.0.2.9\n;nameserver 192.0.2.8\nnameservers 192.0.2.7\n nameserver 192.0.2.6\nnameserver\n",
         {}},
        {"options edns0\r\nnameserver fe80::1%eth0\r\n", {"fe80::1%eth0"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkProfileService::parseResolvConfNameservers(c.text), c.resolvers) << c.text;
}

TEST(NetworkProfileService, ServersThatResolvectlLists) {
    EXPECT_EQ(NetworkProfileService::parseResolvectlServers("Global: 1.1.1.1#cloudflare-dns.com 9.9.9.9\n"
                                                            "Link 2 (eth0): 192.0.2.1 2001:db8::1\n"
                                                            "Link 3 (wlan0):\n"
                                                            "Link 4 (tun0): 9.9.9.9\n"),
              (Strings{"1.1.1.1", "9.9.9.9", "192.0.2.1", "2001:db8::1"}));
    EXPECT_EQ(NetworkProfileService::parseResolvectlServers("Global:\nLink 2 (eth0):\n"), Strings{});
}

TEST(NetworkProfileService, InspectionReadsTheResolverConfiguration) {
    std::string fortyLines;
    for (int i = 1; i <= 40; ++i)
        fortyLines += "nameserver 192.0.2." + std::to_string(i) + "\n";
    // Newlines go between the lines and not after the last, since the summary is cut after its
    // 32nd line. The resolver list is not cut and still holds all 40.
    std::string firstThirtyTwo;
    for (int i = 1; i <= 32; ++i)
        firstThirtyTwo += (i > 1 ? "\n" : "") + std::string("nameserver 192.0.2.") + std::to_string(i);

    struct Case {
        std::string name;
        std::optional<std::string> resolvConf;  // nothing: no file
        // What the scripted resolvectl prints and its exit status; nothing means that there is no
        // such tool.
        std::optional<std::pair<std::string, int>> resolvectl;
        Strings resolvers;
        bool localhost;
        std::optional<std::string> summary;  // nothing: not checked
    };
    const std::string stub = "# This is /run/systemd/resolve/stub-resolv.conf\nnameserver 127.0.0.53\noptions edns0\n";
    const std::string resolvectlOutput = "Global:\nLink 2 (eth0): 192.0.2.10 192.0.2.11#dns.example\n";
    const std::vector<Case> cases = {
        {"duplicate and localhost", "nameserver 9.9.9.9\nnameserver 9.9.9.9\nnameserver 127.0.0.1\n", std::nullopt,
         {"9.9.9.9", "127.0.0.1"}, true,
         "nameserver 9.9.9.9\nnameserver 9.9.9.9\nnameserver 127.0.0.1\n"},
        {"another loopback address", "nameserver 127.0.0.2\n", std::nullopt, {"127.0.0.2"}, false, std::nullopt},
        {"IPv6 loopback", "nameserver ::1\n", std::nullopt, {"::1"}, true, std::nullopt},
        {"IPv6 loopback written out", "nameserver 0:0:0:0:0:0:0:1\n", std::nullopt, {"0:0:0:0:0:0:0:1"}, false,
         std::nullopt},
        {"resolved stub asks resolvectl", stub, std::pair{resolvectlOutput, 0}, {"192.0.2.10", "192.0.2.11"}, false,
         stub + resolvectlOutput},
        {"resolvectl fails", stub, std::pair{resolvectlOutput, 1}, {"127.0.0.53"}, false, stub},
        {"no resolvectl", stub, std::nullopt, {"127.0.0.53"}, false, stub},
        {"stub beside another server is read as written", "nameserver 127.0.0.53\nnameserver 192.0.2.1\n",
         std::pair{resolvectlOutput, 0}, {"127.0.0.53", "192.0.2.1"}, false, std::nullopt},
        {"forty lines", fortyLines, std::nullopt, {}, false, firstThirtyTwo},
        {"no file", std::nullopt, std::nullopt, {}, false, ""},
    };
    for (const auto& c : cases) {
        SystemFixture fixture;
        if (c.resolvConf)
            fixture.writeResolvConf(*c.resolvConf);
        if (c.resolvectl)
            fixture.writeResolvectl(c.resolvectl->first, c.resolvectl->second);
        // Taken before the call, so that inspectedAt can be checked to lie between this moment and
        // the end of the case.
        auto before = std::chrono::system_clock::now();
        SystemDNSStatus status = NetworkProfileService(fixture.sources()).inspectSystemDNS();
        // The row for forty lines leaves its resolver list empty in the table, so only the number
        // of servers is compared for it.
        if (c.name != "forty lines") {
            EXPECT_EQ(status.activeResolvers, c.resolvers) << c.name;
        } else {
            EXPECT_EQ(status.activeResolvers.size(), 40u);
        }
        EXPECT_EQ(status.pointsToLocalhost, c.localhost) << c.name;
        if (c.summary) {
            EXPECT_EQ(status.scutilRawSummary, *c.summary) << c.name;
        }
        if (c.resolvectl) {
            // "dns" is the one argument expected, and only for the stub text. In the row where
            // another server stands beside the stub, the empty record shows that the tool was
            // available but not run.
            EXPECT_EQ(fixture.arguments(), c.resolvConf == stub ? "dns\n" : "") << c.name;
        }
        EXPECT_GE(status.inspectedAt, before) << c.name;
        EXPECT_LE(status.inspectedAt, std::chrono::system_clock::now()) << c.name;
        // The fixture has no NetworkManager: no connection is listed, none made up.
        EXPECT_EQ(status.networkServices, Strings{}) << c.name;
        EXPECT_FALSE(status.networkManagerFound) << c.name;
        EXPECT_EQ(status.currentSSID, std::nullopt) << c.name;
    }
}

TEST(NetworkProfileService, InspectionOfThisMachine) {
    // Uses the default sources, so the outcome depends on the host.
    NetworkProfileService service;
    SystemDNSStatus status = service.inspectSystemDNS();
    if (!status.networkManagerFound)
        EXPECT_TRUE(status.networkServices.empty());
    std::string resolvConf = contentsOf("/etc/resolv.conf");
    if (!resolvConf.empty()) {
        EXPECT_FALSE(status.scutilRawSummary.empty());
        // With the stub as the only server, the inspection may have replaced it by what resolvectl
        // reports, so the comparison is made only for other contents.
        if (NetworkProfileService::parseResolvConfNameservers(resolvConf) != Strings{"127.0.0.53"}) {
            EXPECT_EQ(status.activeResolvers, NetworkProfileService::parseResolvConfNameservers(resolvConf));
        }
    }
    // 32 lines joined by newlines contain 31 of them.
    EXPECT_LE(std::count(status.scutilRawSummary.begin(), status.scutilRawSummary.end(), '\n'), 31);
}

TEST(NetworkProfileService, WiFiNameAndServicesComeFromNetworkManager) {
    struct Case {
        std::string name;
        std::optional<std::string> ssid;
        std::optional<Strings> connections;
        std::optional<std::string> wifi;
        Strings services;
    };
    // Names are trimmed, and a name that is blank after trimming counts as no name; in the
    // connection list a blank entry is dropped while "lo" stays. In "Caf\xE9" the last byte begins
    // a UTF-8 sequence that never completes, so it becomes U+FFFD, whereas the properly encoded
    // connection name passes unchanged.
    const std::vector<Case> cases = {
        {"not running", std::nullopt, std::nullopt, std::nullopt, {}},
        {"padded name", "  Guest-Lounge \n", Strings{"Guest-Lounge", "Wired connection 1"}, "Guest-Lounge",
         {"Guest-Lounge", "Wired connection 1"}},
        {"blank name", " \t", Strings{}, std::nullopt, {}},
        {"empty name", "", Strings{" ", "lo"}, std::nullopt, {"lo"}},
        {"bytes that are not UTF-8", std::string("Caf\xE9", 4), Strings{"Caf\u00E9"}, "Caf\uFFFD", {"Caf\u00E9"}},
    };
    for (const auto& c : cases) {
        auto manager = std::make_shared<FixtureNetworkManager>();
        manager->ssid = c.ssid;
        manager->names = c.connections;
        SystemFixture fixture;
        NetworkProfileService service(fixture.sources(manager));
        EXPECT_EQ(service.currentWiFiSSID(), c.wifi) << c.name;
        EXPECT_EQ(service.listNetworkServices(), c.services) << c.name;
        // The inspection has to report the same name and services as the two direct calls above.
        SystemDNSStatus status = service.inspectSystemDNS();
        EXPECT_EQ(status.currentSSID, c.wifi) << c.name;
        EXPECT_EQ(status.networkServices, c.services) << c.name;
        // Depends on the connection list alone: the blank-name row has an empty list and no usable
        // Wi-Fi name, yet NetworkManager counts as found.
        EXPECT_EQ(status.networkManagerFound, c.connections.has_value()) << c.name;
    }
}

TEST(NetworkProfileService, CacheFlushRunsResolvectl) {
    struct Case {
        std::string name;
        std::optional<int> exitStatus;  // nothing: no tool
        bool flushed;
    };
    const std::vector<Case> cases = {
        {"succeeds", 0, true},
        {"fails", 1, false},
        {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SystemFixture fixture;
        if (c.exitStatus)
            fixture.writeResolvectl("", *c.exitStatus);
        EXPECT_EQ(NetworkProfileService(fixture.sources()).flushMacOSDNSCache(), c.flushed) << c.name;
        // A run that fails still leaves its argument behind, so the "fails" row shows that the
        // tool was started and its exit status respected.
        EXPECT_EQ(fixture.arguments(), c.exitStatus ? "flush-caches\n" : "") << c.name;
    }
    SystemFixture notExecutable;
    // Written without the chmod of writeResolvectl. The script would exit with 0 if it ran, so the
    // expected false can only come from its not being started.
    writeFile(notExecutable.root() / "resolvectl", "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(NetworkProfileService(notExecutable.sources()).flushMacOSDNSCache());
}

TEST(NetworkProfileService, ProfileEvaluationPrefersExactRulesThenTheFirstWildcard) {
    // Each rule is built once and then copied into both the rule lists and the expected results,
    // so the copies share an identifier and compare equal.
    auto rule = [](std::string pattern, NetworkProfileKind kind, bool enabled = true) {
        return WiFiProfileRule::make(std::nullopt, pattern, kind, enabled);
    };
    const WiFiProfileRule guestWildcard = rule("*Guest*", NetworkProfileKind::publicCafe);
    const WiFiProfileRule guestLounge = rule("guest-lounge", NetworkProfileKind::office);
    const WiFiProfileRule homeNet = rule("HomeNet", NetworkProfileKind::home);
    const WiFiProfileRule homeNetOff = rule("HomeNet", NetworkProfileKind::home, false);
    const WiFiProfileRule anyNet = rule("*net", NetworkProfileKind::maxPrivacy);
    const WiFiProfileRule prefix = rule("a.b*", NetworkProfileKind::office);
    const WiFiProfileRule everything = rule("*", NetworkProfileKind::publicCafe);
    const WiFiProfileRule guestOff = rule("*Guest*", NetworkProfileKind::home, false);
    // This rule and the next are filled in directly and not through make, so their patterns reach
    // the evaluation exactly as written here.
    const WiFiProfileRule empty{"5C1E0C4B-1B7E-4E4A-9A52-3C1D2B3A4F5E", "", NetworkProfileKind::maxPrivacy, true};
    const WiFiProfileRule paddedFromFile{"6C1E0C4B-1B7E-4E4A-9A52-3C1D2B3A4F5E", " HomeNet ", NetworkProfileKind::maxPrivacy,
                                         true};
    using Rules = std::vector<WiFiProfileRule>;
    const auto office = NetworkProfileKind::office;
    const auto home = NetworkProfileKind::home;

    struct Case {
        std::string name;
        std::optional<std::string> ssid;
        Rules rules;
        NetworkProfileKind defaultProfile;
        // Holds the chosen profile, the deciding rule and the trimmed name. A missing or blank
        // name leaves the last two empty, even when a "*" rule is present; a name that no rule
        // matches is still reported, with the default profile.
        ProfileEvaluationResult result;
    };
    // For "homenet" both "*net" and "HomeNet" match, and the exact rule wins with home although it
    // is listed second. Once that rule is disabled, "*net" decides and gives maxPrivacy. Among
    // wildcards, list order decides and disabled ones are passed over. " HomeNet " does not match
    // "HomeNet", because only the network name is trimmed, not the pattern.
    const std::vector<Case> cases = {
        {"no name", std::nullopt, {guestWildcard}, office, {office, std::nullopt, std::nullopt}},
        {"blank name", " \t\n", {everything}, home, {home, std::nullopt, std::nullopt}},
        {"exact rule listed second beats the wildcard", "Guest-Lounge", {guestWildcard, guestLounge}, home,
         {office, guestLounge, "Guest-Lounge"}},
        {"exact match ignores letter case", "homenet", {anyNet, homeNet}, office, {home, homeNet, "homenet"}},
        {"disabled exact rule falls through to the wildcard pass", "homenet", {homeNetOff, anyNet}, office,
         {NetworkProfileKind::maxPrivacy, anyNet, "homenet"}},
        {"wildcard keeps the dot literal", "A.B", {prefix}, home, {office, prefix, "A.B"}},
        {"a dot is not any character", "axbc", {prefix}, home, {home, std::nullopt, "axbc"}},
        {"star matches every name", "x", {everything}, home, {NetworkProfileKind::publicCafe, everything, "x"}},
        {"disabled wildcard skipped", "guest-5G", {guestOff, guestWildcard}, office,
         {NetworkProfileKind::publicCafe, guestWildcard, "guest-5G"}},
        {"name is trimmed before matching and in the result", " Office-5G ", WiFiProfileRule::defaultRules(), home,
         {office, std::nullopt, "Office-5G"}},
        {"an empty pattern matches nothing", "x", {empty}, home, {home, std::nullopt, "x"}},
        {"a pattern read padded from a file stays padded", "HomeNet", {paddedFromFile}, home,
         {home, std::nullopt, "HomeNet"}},
        {"no rule matches", "Cafe Nero", {guestLounge, homeNet}, office, {office, std::nullopt, "Cafe Nero"}},
    };
    for (const auto& c : cases) {
        ProfileEvaluationResult result = NetworkProfileService::evaluateProfile(c.ssid, c.rules, c.defaultProfile);
        // Picked out by the start of its name, so renaming that row would send it to the full
        // comparison below, where its expected result, which has no rule, could not be equal.
        if (c.name.starts_with("name is trimmed")) {
            // The default rules carry fresh identifiers; the decisive one is "*Office*".
            ASSERT_TRUE(result.matchedRule) << c.name;
            EXPECT_EQ(result.matchedRule->ssidPattern, "*Office*");
            EXPECT_EQ(result.profileKind, c.result.profileKind);
            EXPECT_EQ(result.ssid, c.result.ssid);
            continue;
        }
        // Compares the complete result, so a wrong rule is noticed even when it leads to the right
        // profile.
        EXPECT_EQ(result, c.result) << c.name;
    }
}
