/*
 * Checks the shell text that NetworkProfileService generates for DNS setup, rollback, split
 * resolving and dig verification. Some tests compare a script with its exact expected wording.
 * Others run it in bash through runWithStubbedTools, where shell functions stand in for sudo and
 * dig and log their arguments, so a test sees what the tools would receive without changing the
 * machine. The log is appended to, so a test that reuses its folder has to delete calls.log
 * between runs. Hostile domain and service names try to create a witness file, and its absence
 * shows that the name stayed plain data. The final test feeds a mix of generated scripts to bash
 * and shellcheck.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/rules/BlocklistBuiltInLists.hpp"

namespace fs = std::filesystem;

namespace {

// Counts matches that do not overlap, since each search resumes behind the previous match. The
// part must not be empty, because the position would then never advance and the loop would not
// end.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Splits at each '\n' and then adds the remainder, even an empty one: "a\n" gives "a" and "". The
// result therefore has at least one element, and calling front() on it is valid for empty text
// too.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

// Runs a generated script with `bash -c` in a folder of its own, where `sudo` and `dig` are
// shell functions that only write their arguments (one "<arg>" each, a line per call) and,
// for `sudo tee`, their input to a log. Returns the log.
std::string runWithStubbedTools(const std::string& script, const ZembTestFolder& folder) {
    fs::path log = fs::path(folder.path()) / "calls.log";
    // Bash looks up functions before programs on the PATH, so these definitions shadow the real
    // tools. The folder path is placed between single quotes and must not contain one itself. The
    // sudo stub returns 0 for commands other than tee, because an if without a matching branch
    // succeeds; this lets the part after && in a script run as well. Both stubs append to the log
    // file directly, so a script's own >/dev/null does not hide the call.
    std::string prelude = "cd '" + folder.path() + "' || exit 90\n" +
                          "log() { printf '<%s>' \"$@\" >> '" + log.string() + "'; printf '\\n' >> '" +
                          log.string() + "'; }\n" +
                          "sudo() { log sudo \"$@\"; if [ \"$1\" = tee ]; then cat >> '" + log.string() +
                          "'; fi; }\n" + "dig() { log dig \"$@\"; }\n";
    ZembTestRunResult result = zembTestRun({"bash", "-c", prelude + script});
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The exit code is
    // that of the last command, or 90 when the folder could not be entered.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return contentsOf(log);
}

}  // namespace

TEST(DNSSetupScripts, VerificationCommandIsOneLineWithThePort) {
    EXPECT_EQ(NetworkProfileService::generateDigVerificationCommand(5354, "example.com"),
              "dig @127.0.0.1 -p 5354 example.com A +short");
    EXPECT_EQ(NetworkProfileService::generateDigVerificationCommand(53, "Ads_1-x.example"),
              "dig @127.0.0.1 -p 53 Ads_1-x.example A +short");
    // An empty domain is not quoted as '' but adds nothing, which leaves two spaces before the A.
    EXPECT_EQ(NetworkProfileService::generateDigVerificationCommand(65535, ""), "dig @127.0.0.1 -p 65535  A +short");
}

TEST(DNSSetupScripts, VerificationCommandQuotesAnythingButAPlainName) {
    struct Case {
        std::string domain;
        std::string argument;
    };
    // Inside single quotes bash expands nothing, so only the apostrophe needs care: it's closes
    // the quote, adds "'" in double quotes and opens a new one, giving 'it'"'"'s'. Wildcards and
    // letters outside ASCII get quoted as well.
    const std::vector<Case> cases = {
        {"x; touch p", "'x; touch p'"},
        {"it's", "'it'\"'\"'s'"},
        {"$(id)", "'$(id)'"},
        {"bücher.example", "'bücher.example'"},
        {"*.test", "'*.test'"},
        {"a?.test", "'a?.test'"},
        {"[ab].test", "'[ab].test'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkProfileService::generateDigVerificationCommand(5354, c.domain),
                  "dig @127.0.0.1 -p 5354 " + c.argument + " A +short")
            << c.domain;
    }
}

TEST(DNSSetupScripts, PastedVerificationCommandRunsNothingElse) {
    ZembTestFolder folder("zemb-dig");
    // This file appears only if a command or redirection hidden in a domain takes effect.
    const std::string witness = folder.path() + "/ran";
    const std::vector<std::string> hostile = {
        "x; touch " + witness,       "x && touch " + witness,       "$(touch " + witness + ")",
        "`touch " + witness + "`",   "x\ntouch " + witness,         "x'; touch " + witness + "; echo '",
        "x | touch " + witness,      "x > " + witness,              "x\"; touch " + witness + "; \"",
    };
    // The harness itself notices a command that gets through.
    runWithStubbedTools("dig @127.0.0.1 -p 5354 " + hostile[0] + " A +short", folder);
    // The unquoted domain has to create the witness here. If it did not, the checks below for its
    // absence would pass without proving anything, so the test stops.
    ASSERT_TRUE(fs::exists(witness));
    fs::remove(witness);
    fs::remove(fs::path(folder.path()) / "calls.log");

    for (const std::string& domain : hostile) {
        std::string log = runWithStubbedTools(NetworkProfileService::generateDigVerificationCommand(5354, domain), folder);
        EXPECT_FALSE(fs::exists(witness)) << domain;
        // The log is compared as a whole, so a second call or a split argument would also fail. A
        // newline in the domain shows up unchanged between its angle brackets.
        EXPECT_EQ(log, "<dig><@127.0.0.1><-p><5354><" + domain + "><A><+short>\n") << domain;
        fs::remove(fs::path(folder.path()) / "calls.log");
    }

    // Pasted in a folder holding files that a wildcard would match, the name reaches dig as written.
    writeFile(fs::path(folder.path()) / "notes.test", "");
    writeFile(fs::path(folder.path()) / "b.test", "");
    // The script runs inside this folder, so unquoted patterns would expand here: *.test to both
    // files, ?.test and [ab].test to b.test.
    for (const std::string domain : {"*.test", "?.test", "[ab].test"}) {
        std::string log = runWithStubbedTools(NetworkProfileService::generateDigVerificationCommand(5354, domain), folder);
        EXPECT_EQ(log, "<dig><@127.0.0.1><-p><5354><" + domain + "><A><+short>\n") << domain;
        fs::remove(fs::path(folder.path()) / "calls.log");
    }
}

TEST(DNSSetupScripts, SplitResolverNameIsSanitised) {
    struct Case {
        std::string tld;
        std::string name;
    };
    // Dots, blanks, underscores and other punctuation are dropped, letters become lower case, and
    // digits and hyphens stay. "my.lab" thus joins to "mylab" instead of losing a label, and
    // "../../etc" shrinks to "etc", which keeps the file directly under /etc/resolver. When
    // nothing is left, the name falls back to "test".
    const std::vector<Case> cases = {
        {".Dev.", "dev"},   {"my.lab", "mylab"}, {"  corp_net \n", "corpnet"}, {"", "test"},
        {"...", "test"},    {".;!/ ", "test"},   {"Köln-2", "köln-2"},        {"../../etc", "etc"},
        {"a b$c", "abc"},
    };
    for (const auto& c : cases) {
        std::string script = NetworkProfileService::generateSplitResolverScript(c.tld, 5354);
        EXPECT_EQ(lines(script).front(),
                  "# Route all *." + c.name + " queries directly to ZembDNS (127.0.0.1:5354) on macOS")
            << c.tld;
        // The blank at the end of the search text makes the path end right after the name, so a
        // longer file name would not count.
        EXPECT_EQ(occurrences(script, "/etc/resolver/" + c.name + " "), 1u) << c.tld;
    }
}

TEST(DNSSetupScripts, SplitResolverScriptText) {
    std::string script = NetworkProfileService::generateSplitResolverScript("dev", 5354);
    // The doubled backslashes put a literal \n into the script, and it is the shell's printf that
    // turns it into a line break. The script ends without a newline.
    EXPECT_EQ(script,
              "# Route all *.dev queries directly to ZembDNS (127.0.0.1:5354) on macOS\n"
              "sudo mkdir -p /etc/resolver\n"
              "printf \"nameserver 127.0.0.1\\nport 5354\\n\" | sudo tee /etc/resolver/dev >/dev/null\n"
              "sudo dscacheutil -flushcache && sudo killall -HUP mDNSResponder");
    EXPECT_EQ(occurrences(script, "5354"), 2u);
    // The name twice: in the comment and in the file path ("/dev/null" aside).
    EXPECT_EQ(occurrences(script, "dev"), 3u);
    EXPECT_EQ(occurrences(script, "*.dev "), 1u);
    EXPECT_EQ(occurrences(script, "/etc/resolver/dev "), 1u);

    ZembTestFolder folder("zemb-split");
    // printf is not stubbed and leaves no call in the log; its output arrives through the pipe and
    // is written below the tee line. That shows the resolver file's content with real line breaks.
    EXPECT_EQ(runWithStubbedTools(script, folder),
              "<sudo><mkdir><-p></etc/resolver>\n"
              "<sudo><tee></etc/resolver/dev>\n"
              "nameserver 127.0.0.1\nport 5354\n"
              "<sudo><dscacheutil><-flushcache>\n"
              "<sudo><killall><-HUP><mDNSResponder>\n");
}

TEST(DNSSetupScripts, SetupScriptOnPort53SetsTheQuotedService) {
    std::string script = NetworkProfileService::generateSystemDNSSetupScript("Wi-Fi", 53);
    // The service name is quoted even when it is plain, unlike a plain domain in the dig command.
    // Only the address is passed on, as networksetup takes no port, which is why this form belongs
    // to port 53.
    EXPECT_EQ(script,
              "# Route macOS system DNS through ZembDNS (port 53)\n"
              "sudo networksetup -setdnsservers 'Wi-Fi' 127.0.0.1\n"
              "sudo dscacheutil -flushcache && sudo killall -HUP mDNSResponder");
}

TEST(DNSSetupScripts, SetupScriptOnAnotherPortOffersThreeOptions) {
    std::string script = NetworkProfileService::generateSystemDNSSetupScript("Office LAN", 5354);
    EXPECT_EQ(script,
              "# Option A (Recommended, Zero Root): Install ZembDNS .mobileconfig Encrypted DNS Profile from the "
              "Encrypted DNS tab.\n"
              "# Option B: Query ZembDNS non-root UDP+TCP proxy directly on port 5354:\n"
              "dig @127.0.0.1 -p 5354 doubleclick.net A +short\n"
              "dig @127.0.0.1 -p 5354 wikipedia.org A +short\n"
              "\n"
              "# Option C: Route only *.test local rewrites via /etc/resolver/test (zero global DNS changes):\n"
              "sudo mkdir -p /etc/resolver && printf \"nameserver 127.0.0.1\\nport 5354\\n\" | sudo tee "
              "/etc/resolver/test >/dev/null");
    // The port appears in the Option B heading, in both dig lines and in the resolver text. The
    // service name is not used in this variant, as the next check shows.
    EXPECT_EQ(occurrences(script, "5354"), 4u);
    EXPECT_EQ(occurrences(script, "Office"), 0u);
}

TEST(DNSSetupScripts, ProbeDomainsAreBlockedAndAllowedByTheBuiltInLists) {
    auto listed = [](std::string_view domain, BlocklistCategory category) {
        auto names = BlocklistBuiltInLists::domains(category);
        return std::find(names.begin(), names.end(), domain) != names.end();
    };
    // The blocked probe must be on the ads list itself, by its exact name.
    EXPECT_TRUE(listed(NetworkProfileService::blockedProbeDomain, BlocklistCategory::ads));
    for (BlocklistCategory category : {BlocklistCategory::ads, BlocklistCategory::trackers, BlocklistCategory::telemetry,
                                       BlocklistCategory::social, BlocklistCategory::malware,
                                       BlocklistCategory::cryptoMiners}) {
        EXPECT_FALSE(listed(NetworkProfileService::allowedProbeDomain, category));
        // The allowed probe must not be a subdomain of a listed name either. The dot in front
        // keeps the match on label borders: "notexample.org" does not end with ".example.org".
        for (std::string_view name : BlocklistBuiltInLists::domains(category))
            EXPECT_FALSE(std::string(NetworkProfileService::allowedProbeDomain).ends_with("." + std::string(name)));
    }
}

TEST(DNSSetupScripts, RollbackKeepsTheNameRawInTheCommentAndQuotedInTheCommand) {
    // "Empty" is the word networksetup takes to clear the DNS servers set by hand.
    EXPECT_EQ(NetworkProfileService::generateSystemDNSRollbackScript("Bob's Wi-Fi"),
              "# Safe Instant Rollback \u2014 restore DHCP/Automatic macOS DNS on Bob's Wi-Fi\n"
              "sudo networksetup -setdnsservers 'Bob'\"'\"'s Wi-Fi' Empty\n"
              "sudo dscacheutil -flushcache && sudo killall -HUP mDNSResponder");
    EXPECT_EQ(occurrences(NetworkProfileService::generateSystemDNSRollbackScript("Bob's Wi-Fi"), "Bob"), 2u);
}

TEST(DNSSetupScripts, ServiceNamesReachTheToolAsOneArgumentAndCommentsStayComments) {
    ZembTestFolder folder("zemb-rollback");
    const std::string witness = folder.path() + "/ran";
    // After the plain name come quotes with a command substitution, then several kinds of line
    // break. A break left in the script's leading comment would end it and let the touch behind it
    // run.
    const std::vector<std::string> names = {
        "Wi-Fi",
        "Bob's \"Home\" $(touch " + witness + ")",
        "Evil\ntouch " + witness,
        "Evil\r\ntouch " + witness,
        "Evil\u2028touch " + witness + "\u0085x\u2029y\vz\fw\r",
    };
    for (const std::string& name : names) {
        std::string rollback = NetworkProfileService::generateSystemDNSRollbackScript(name);
        // The first line break of these four kinds must be the one that starts the sudo line, so
        // the comment above it holds none from the name. The Unicode separators are several bytes
        // long and are not covered by this search.
        EXPECT_EQ(rollback.find_first_of("\n\r\v\f"), rollback.find("\nsudo networksetup")) << name;
        // Only the comment is flattened: the tool still receives the name with its original line
        // breaks, as a single argument.
        EXPECT_EQ(runWithStubbedTools(rollback, folder),
                  "<sudo><networksetup><-setdnsservers><" + name + "><Empty>\n"
                  "<sudo><dscacheutil><-flushcache>\n"
                  "<sudo><killall><-HUP><mDNSResponder>\n")
            << name;
        fs::remove(fs::path(folder.path()) / "calls.log");

        std::string setup = NetworkProfileService::generateSystemDNSSetupScript(name, 53);
        EXPECT_EQ(runWithStubbedTools(setup, folder),
                  "<sudo><networksetup><-setdnsservers><" + name + "><127.0.0.1>\n"
                  "<sudo><dscacheutil><-flushcache>\n"
                  "<sudo><killall><-HUP><mDNSResponder>\n")
            << name;
        fs::remove(fs::path(folder.path()) / "calls.log");
        EXPECT_FALSE(fs::exists(witness)) << name;
    }
}

TEST(DNSSetupScripts, EveryScriptPassesTheShellAndShellcheck) {
    // A missing shellcheck fails the test rather than skipping it.
    ASSERT_TRUE(zembTestHasProgram("shellcheck")) << "scripts/setup.sh --tests installs shellcheck";
    ZembTestFolder folder("zemb-shellcheck");
    std::vector<std::string> scripts;
    // Each port adds 16 scripts: 8 from four service names, 4 from the top-level names and 4 from
    // the domains, 48 in total.
    for (std::uint16_t port : {53, 5354, 65535}) {
        for (std::string name : {"Wi-Fi", "Bob's Wi-Fi", "Evil\ntouch x", "USB 10/100 LAN"}) {
            scripts.push_back(NetworkProfileService::generateSystemDNSSetupScript(name, port));
            scripts.push_back(NetworkProfileService::generateSystemDNSRollbackScript(name));
        }
        for (std::string tld : {"dev", ".My.Lab.", "", "x;y"})
            scripts.push_back(NetworkProfileService::generateSplitResolverScript(tld, port));
        for (std::string domain : {"example.com", "x; touch p", "it's", "a\nb"})
            scripts.push_back(NetworkProfileService::generateDigVerificationCommand(port, domain));
    }
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_FALSE(scripts[i].ends_with("\n")) << scripts[i];
        fs::path file = fs::path(folder.path()) / ("script" + std::to_string(i) + ".sh");
        writeFile(file, scripts[i]);
        // With -n bash only parses the file, so even the scripts calling sudo change nothing here.
        ZembTestRunResult syntax = zembTestRun({"bash", "-n", file.string()});
        EXPECT_EQ(syntax.exitCode, 0) << scripts[i] << "\n" << syntax.output;
        // The scripts have no shebang line, so the dialect is given with -s. Findings below the
        // level "error" do not fail the test.
        ZembTestRunResult lint = zembTestRun({"shellcheck", "-s", "bash", "-S", "error", file.string()});
        EXPECT_EQ(lint.exitCode, 0) << scripts[i] << "\n" << lint.output;
    }
}
