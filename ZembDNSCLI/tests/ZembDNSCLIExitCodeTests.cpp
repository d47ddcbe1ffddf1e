// The exit code of every kind of outcome, in one table: 0 for work done, 1 for work that
// failed (also when the printed result says so), 2 for words the command cannot take.
#include <gtest/gtest.h>

#include <functional>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

// Calls the flush command inside the test process, because the path of resolvectl is replaced
// through a C++ object and not through a command line word. The caller picks the outcome by the
// path it passes: a script that fails, or a path where nothing exists. The other sources keep
// their defaults.
CLIRun flushWith(const CLITestHome& home, const std::filesystem::path& tool, bool jsonMode) {
    return home.runInProcess([&] {
        NetworkProfileService::SystemSources sources;
        sources.resolvectl = tool;
        ZembDNSCLI::runFlush(NetworkProfileService(sources), jsonMode);
    });
}

// The race with every preset's servers sent to a closed loopback port: no namespace needed
// for nothing to leave the machine.
CLIRun raceRefused(const CLITestHome& home, std::vector<std::string> arguments, bool jsonMode) {
    // Maps a server's host name to the address and port to use in its place. A preset host without
    // an entry here would not be redirected, so both the DoH and the DoT host of each preset go
    // in.
    std::map<std::string, DNSAddressOverride> overrides;
    const std::uint16_t closed = LoopbackTestClient::unusedPort();
    for (DNSUpstreamPreset preset : DNSUpstreamPreset::benchmarkPresets) {
        std::string host(preset.defaultDoHURL().substr(std::string_view("https://").size()));
        host = host.substr(0, host.find_first_of("/:"));
        overrides[host] = {"127.0.0.1", closed};
        overrides[std::string(preset.defaultDoTHost())] = {"127.0.0.1", closed};
    }
    // The store and the race are both created inside the callback, so their output and exit code
    // are part of what runInProcess returns.
    return home.runInProcess([&] {
        DNSConfigStore store(home.dataFolder());
        ZembDNSCLI::runBenchmark(arguments, store, jsonMode, overrides);
    });
}

TEST(ZembDNSCLIExitCodes, EachOutcomeEndsWithItsCode) {
    CLITestHome home;
    const std::filesystem::path failingFlush = home.root() / "resolvectl-fails";
    writeFile(failingFlush, "#!/bin/sh\nexit 1\n");
    // Without the execute permission the script could not be started, and the case would no longer
    // show a tool that runs and exits with 1.
    std::filesystem::permissions(failingFlush, std::filesystem::perms::owner_all);
    const bool offline = home.canRunOffline();
    const std::string nameHint =
        "': use letters, digits, '-' and '_' between dots (an international name in its xn-- form).";

    // The run is stored as a function and not as a finished result, so it starts only in the loop
    // at the end, under the trace that names its case.
    struct Case {
        std::string what;
        std::function<CLIRun()> run;
        int exitCode;
        std::string shows;  // a text the output or error must hold
    };
    // The arguments are captured by copy because the parameter is gone by the time the case runs.
    // The home is captured by reference and outlives the table.
    const auto cli = [&](std::vector<std::string> arguments) { return [&home, arguments] { return home.run(arguments); }; };
    // Same as above for a home other than the shared one. That home must live until the loop is
    // over, so it has to be a local of the test body and not a temporary.
    const auto cli2 = [](const CLITestHome& at, std::vector<std::string> arguments) {
        return [&at, arguments] { return at.run(arguments); };
    };
    // The text to find is often only the start of a message, so a case can pin the refused word
    // without repeating the full usage line. JSON cases begin with the opening brace and so also
    // prove the form of the output.
    std::vector<Case> cases = {
        {"version", cli({"--version"}), 0, "zembdns v"},
        {"version in JSON", cli({"--version", "--json"}), 0, "{\"ok\":true,\"summary\":\"zembdns v"},
        {"flush that failed", [&] { return flushWith(home, failingFlush, false); }, 1,
         "Error: resolvectl flush-caches failed: exited with code 1\n"},
        {"flush that failed, JSON", [&] { return flushWith(home, failingFlush, true); }, 1,
         "{\"error\":\"resolvectl flush-caches failed: exited with code 1\",\"ok\":false,"},
        {"flush without its tool", [&] { return flushWith(home, home.root() / "missing", false); }, 0,
         "No system DNS cache to flush"},
        {"test with two words", cli({"test", "exa", "mple"}), 2,
         "Error: Unexpected argument 'mple'. Usage: zembdns-cli test"},
        {"profile with a word after it", cli({"profile", "office", "now"}), 2, "Unexpected argument 'now'."},
        {"shield with a word after it", cli({"shield", "on", "now", "--json"}), 2,
         "{\"error\":\"Unexpected argument 'now'. Usage: zembdns-cli shield"},
        {"status with a word", cli({"status", "now"}), 2, "Unexpected argument 'now'."},
        {"profiles with a word", cli({"profiles", "all"}), 2, "Unexpected argument 'all'."},
        {"flush with a word", cli({"flush", "now"}), 2, "Unexpected argument 'now'."},
        {"benchmark with a word", cli({"benchmark", "fast"}), 2, "Unexpected argument 'fast'."},
        {"lookup with a third word", cli({"lookup", "a.zemb.test", "A", "B"}), 2, "Unexpected argument 'B'."},
        {"rewrite add with a fourth word", cli({"rewrite", "add", "a.lan", "10.0.0.1", "x"}), 2,
         "Unexpected argument 'x'."},
        {"rewrite remove with a third word", cli({"rewrite", "remove", "a.lan", "b.lan"}), 2,
         "Unexpected argument 'b.lan'."},
        {"mobileconfig with a word", cli({"mobileconfig", "now"}), 2, "Unexpected argument 'now'."},
        {"lookup of a name with a blank", cli({"lookup", "exa mple", "A"}), 2,
         "Invalid domain name 'exa mple" + nameHint},
        {"lookup of an empty label", cli({"lookup", "a..b"}), 2, "Invalid domain name 'a..b" + nameHint},
        {"lookup of an empty label, JSON", cli({"lookup", "a..b", "--json"}), 2,
         "{\"error\":\"Invalid domain name 'a..b" + nameHint + "\",\"ok\":false,"},
        {"lookup of a wildcard", cli({"dig", "*.zemb.test", "--dot"}), 2, "Invalid domain name '*.zemb.test"},
    };
    // Work that failed upstream, with every upstream a closed loopback port.
    CLITestHome refusedUpstream;
    // This configuration goes into a home of its own. Written to the shared one, it would create
    // the very file whose absence is checked at the end, and would change the upstream of the
    // other cases.
    ZembDNSConfig closedUpstream;
    closedUpstream.upstream =
        DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                       "127.0.0.1", LoopbackTestClient::unusedPort());
    refusedUpstream.writeConfig(closedUpstream);
    cases.push_back({"lookup whose upstream refused",
                     cli2(refusedUpstream, {"lookup", "a.zemb.test", "--json"}), 1, "\"ok\":false"});
    // An empty argument list races over DoH and the next case races over DoT, so both halves of
    // the redirection map are used.
    cases.push_back({"race with every upstream failed", [&] { return raceRefused(home, {}, false); }, 1,
                     "Error: No upstream answered the race.\n"});
    cases.push_back({"race with every upstream failed, JSON",
                     [&] { return raceRefused(home, {"--dot"}, true); }, 1,
                     "{\"error\":\"No upstream answered the race.\",\"ok\":false,"});
    // These cases are added only where the machine allows an offline run. Elsewhere the test
    // passes with fewer cases and does not report a skip.
    if (offline) {
        // Refused names are refused before anything is sent, also where nothing could be.
        cases.push_back({"offline lookup of a refused name, JSON",
                         [&] { return home.runOffline({"lookup", "a..b", "--json"}); }, 2,
                         "{\"error\":\"Invalid domain name 'a..b"});
        cases.push_back({"offline lookup", [&] { return home.runOffline({"lookup", "a.zemb.test", "--json"}); }, 1,
                         "\"ok\":false"});
        cases.push_back({"offline race",
                         [&] {
                             return home.runOffline({"race", "--json"});
                         },
                         1, "{\"error\":\"No upstream answered the race.\",\"ok\":false,"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CLIRun run = c.run();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        // Searching both streams joined lets one field serve text mode, where errors go to
        // standard error, and JSON mode, where they go to standard output.
        EXPECT_NE((run.out + run.err).find(c.shows), std::string::npos) << run.out << run.err;
        // A prefix match says nothing about the rest of the record, so output that begins like
        // JSON is also handed to Python's parser.
        if (run.out.starts_with("{")) {
            EXPECT_TRUE(pythonAcceptsJSON(run.out)) << run.out;
        }
    }
    // Refused words write nothing.
    EXPECT_FALSE(std::filesystem::exists(home.configFile()));
}

}  // namespace
