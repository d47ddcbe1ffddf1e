/*
 * Checks the Linux system DNS scripts for port 53 and other ports, the rollback script, and the
 * cache flush that calls resolvectl. Script texts are compared word for word, then parsed by bash
 * and shellcheck, and lastly run in bash with shell functions in place of the real tools, so the
 * machine's own DNS settings are not touched. Hostile connection names go through these steps to
 * show that quoting holds. The flush tests instead write a small fake resolvectl to a temporary
 * folder and compare the reported outcome. Tests share no state: each creates the folders it
 * needs.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/LinuxSystemDNSScripts.hpp"
#include "dns-core/config/SystemDNSCacheFlush.hpp"

namespace fs = std::filesystem;

namespace {

// Expected last line of the port 53 setup and of the rollback. Because of the &&, a machine
// without resolvectl skips the flush and the script ends with a non-zero status.
const std::string flushLine = "command -v resolvectl >/dev/null && sudo resolvectl flush-caches";

// Runs a script with `bash -c` in a folder of its own, where `sudo`, `nmcli` and
// `resolvectl` are shell functions that only log their arguments ("<arg>" each, a line
// per call; `sudo` then runs the rest, so its command is logged too). Returns the log.
std::string runWithLoggingTools(const std::string& script, const ZembTestFolder& folder) {
    // The folder's path is pasted between single quotes below, so it must not contain one itself.
    const std::string log = (fs::path(folder.path()) / "calls.log").string();
    // With this PATH, bash finds only builtins and the functions defined here, so a command that
    // escaped its quoting could not start a program by its bare name. printf repeats its format
    // for each argument: an empty argument shows as <> and one containing spaces stays in a single
    // pair of brackets.
    const std::string prelude = "cd '" + folder.path() + "' || exit 90\n" + "PATH=/nonexistent\n" +
                                "log() { printf '<%s>' \"$@\" >> '" + log + "'; printf '\\n' >> '" + log + "'; }\n" +
                                "sudo() { log sudo \"$@\"; \"$@\"; }\n" + "nmcli() { log nmcli \"$@\"; }\n" +
                                "resolvectl() { log resolvectl \"$@\"; }\n";
    const ZembTestRunResult result = zembTestRun({"/bin/bash", "-c", prelude + script});
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return contentsOf(log);
}

}  // namespace

TEST(LinuxSystemDNSScripts, ExactTexts) {
    EXPECT_EQ(LinuxSystemDNSScripts::setupScript("Wi-Fi", 53),
              "# Route system DNS through ZembDNS (port 53)\n"
              "sudo nmcli connection modify id 'Wi-Fi' ipv4.dns 127.0.0.1 ipv4.ignore-auto-dns yes "
              "ipv6.ignore-auto-dns yes && sudo nmcli connection up id 'Wi-Fi'\n" +
                  flushLine);
    // Any port but 53 is expected to give a guide with dig commands: no nmcli call, and no flush
    // line at the end.
    EXPECT_EQ(LinuxSystemDNSScripts::setupScript("Wi-Fi", 5354),
              "# Option A: Query the ZembDNS non-root UDP+TCP proxy directly on port 5354:\n"
              "dig @127.0.0.1 -p 5354 doubleclick.net A +short\n"
              "dig @127.0.0.1 -p 5354 wikipedia.org A +short\n"
              "\n"
              "# Option B: NetworkManager sends DNS to port 53 only: choose 53 (Admin) above to route this computer "
              "through ZembDNS.");
    // An apostrophe cannot stand inside single quotes, so the quoted name is closed, the
    // apostrophe is added in double quotes, and the quote is opened again. bash joins the three
    // pieces into one word.
    EXPECT_EQ(LinuxSystemDNSScripts::rollbackScript("Lab's Wi-Fi"),
              "# Safe Instant Rollback \u2014 restore DHCP/Automatic DNS on Lab's Wi-Fi\n"
              "sudo nmcli connection modify id 'Lab'\"'\"'s Wi-Fi' ipv4.dns '' ipv4.ignore-auto-dns no "
              "ipv6.ignore-auto-dns no && sudo nmcli connection up id 'Lab'\"'\"'s Wi-Fi'\n" +
                  flushLine);
    // The guide names no connection, so it is the same for every name.
    EXPECT_EQ(LinuxSystemDNSScripts::setupScript("$(id)", 65535), LinuxSystemDNSScripts::setupScript("Wi-Fi", 65535));
    // 65535 is the largest port the type holds. The space after it in the searched text rules out
    // further digits.
    EXPECT_NE(LinuxSystemDNSScripts::setupScript("Wi-Fi", 65535).find("-p 65535 "), std::string::npos);
}

TEST(LinuxSystemDNSScripts, ScriptsPassBashAndShellcheck) {
    // ASSERT ends the test here, so a missing shellcheck gives one clear failure instead of one
    // per script.
    ASSERT_TRUE(zembTestHasProgram("shellcheck")) << "scripts/setup.sh --tests installs shellcheck";
    ZembTestFolder folder("zemb-linux-dns");
    const std::vector<std::string> names = {"Wi-Fi", "Lab's Wi-Fi", "-x; id", "two\nlines", "$(touch x) `id` *"};
    int index = 0;
    for (const std::string& name : names) {
        for (const std::string& script : {LinuxSystemDNSScripts::setupScript(name, 53),
                                          LinuxSystemDNSScripts::setupScript(name, 5354),
                                          LinuxSystemDNSScripts::rollbackScript(name)}) {
            // Five names times three scripts give script-0.sh to script-14.sh in one folder. A
            // counter names them because the connection names contain newlines and shell
            // characters.
            const fs::path file = fs::path(folder.path()) / ("script-" + std::to_string(index++) + ".sh");
            writeFile(file, script + "\n");
            // With -n bash only parses the file and runs nothing, so the names cannot take effect
            // here.
            const ZembTestRunResult syntax = zembTestRun({"/bin/bash", "-n", file.string()});
            EXPECT_EQ(syntax.exitCode, 0) << name << "\n" << script << "\n" << syntax.output;
            // The scripts have no shebang line, so shellcheck has to be told the dialect.
            const ZembTestRunResult lint = zembTestRun({"shellcheck", "-s", "bash", file.string()});
            EXPECT_EQ(lint.exitCode, 0) << name << "\n" << script << "\n" << lint.output;
        }
    }
}

TEST(LinuxSystemDNSScripts, EachNameReachesNmcliAsOneArgumentAndNothingElseRuns) {
    struct Case {
        std::string name;
        std::string comment;  // how the rollback's first line names it
    };
    // A line break kept in the comment would turn the rest of the name into a command: "Office\nrm
    // -rf ~" would put rm on a line of its own. Breaks are expected to become one space, with \r\n
    // counting as a single break.
    const std::vector<Case> cases = {
        {"Lab's Wi-Fi", "Lab's Wi-Fi"},
        {"-x; id", "-x; id"},
        {"Office\nrm -rf ~", "Office rm -rf ~"},
        {"Cafe\r\n$(touch pwned)\u2028`touch pwned`", "Cafe $(touch pwned) `touch pwned`"},
    };
    for (const auto& c : cases) {
        ZembTestFolder folder("zemb-linux-dns");
        const std::string rollback = LinuxSystemDNSScripts::rollbackScript(c.name);
        // Cuts at the first newline, so a break left in the name would shorten this line to end at
        // "Office" and fail the comparison.
        EXPECT_EQ(rollback.substr(0, rollback.find('\n')),
                  "# Safe Instant Rollback \u2014 restore DHCP/Automatic DNS on " + c.comment)
            << c.name;
        // Only the comment is flattened; nmcli must receive the name unchanged, line breaks
        // included.
        const std::string name = "<" + c.name + ">";
        // Each command is logged twice, first by sudo with its arguments and then by the function
        // sudo runs. The <> after ipv4.dns is the empty value, which would vanish from the list if
        // the script left it unquoted.
        EXPECT_EQ(runWithLoggingTools(rollback, folder),
                  "<sudo><nmcli><connection><modify><id>" + name +
                      "<ipv4.dns><><ipv4.ignore-auto-dns><no><ipv6.ignore-auto-dns><no>\n"
                      "<nmcli><connection><modify><id>" + name +
                      "<ipv4.dns><><ipv4.ignore-auto-dns><no><ipv6.ignore-auto-dns><no>\n"
                      "<sudo><nmcli><connection><up><id>" + name + "\n"
                      "<nmcli><connection><up><id>" + name + "\n"
                      "<sudo><resolvectl><flush-caches>\n"
                      "<resolvectl><flush-caches>\n")
            << c.name;
        const std::string setup = LinuxSystemDNSScripts::setupScript(c.name, 53);
        // The log is appended to, so reusing the first folder would put the rollback's calls ahead
        // of these.
        ZembTestFolder setupFolder("zemb-linux-dns");
        EXPECT_EQ(runWithLoggingTools(setup, setupFolder),
                  "<sudo><nmcli><connection><modify><id>" + name +
                      "<ipv4.dns><127.0.0.1><ipv4.ignore-auto-dns><yes><ipv6.ignore-auto-dns><yes>\n"
                      "<nmcli><connection><modify><id>" + name +
                      "<ipv4.dns><127.0.0.1><ipv4.ignore-auto-dns><yes><ipv6.ignore-auto-dns><yes>\n"
                      "<sudo><nmcli><connection><up><id>" + name + "\n"
                      "<nmcli><connection><up><id>" + name + "\n"
                      "<sudo><resolvectl><flush-caches>\n"
                      "<resolvectl><flush-caches>\n")
            << c.name;
        EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "pwned")) << c.name;
        EXPECT_FALSE(fs::exists(fs::path(setupFolder.path()) / "pwned")) << c.name;
    }
}

TEST(LinuxSystemDNSScripts, WithoutResolvectlTheFlushIsSkipped) {
    ZembTestFolder folder("zemb-linux-dns");
    const std::string log = (fs::path(folder.path()) / "calls.log").string();
    // This sudo logs without running anything, and no resolvectl function is defined, so `command
    // -v` fails. "$*" joins the arguments with spaces, which is why the empty DNS value shows up
    // as two spaces below.
    const std::string prelude = "PATH=/nonexistent\nsudo() { printf '%s\\n' \"$*\" >> '" + log + "'; }\n";
    const ZembTestRunResult result =
        zembTestRun({"/bin/bash", "-c", prelude + LinuxSystemDNSScripts::rollbackScript("Wi-Fi")});
    EXPECT_NE(result.exitCode, 0) << "the last command is the skipped flush";
    EXPECT_EQ(contentsOf(log),
              "nmcli connection modify id Wi-Fi ipv4.dns  ipv4.ignore-auto-dns no ipv6.ignore-auto-dns no\n"
              "nmcli connection up id Wi-Fi\n");
}

TEST(SystemDNSCacheFlush, OutcomeOfResolvectl) {
    struct Case {
        std::string name;
        std::optional<std::string> body;  // nothing: no tool
        SystemDNSCacheFlush::Outcome outcome;
    };
    // "killed" ends by a signal and so has no exit code of its own. In "hangs", exec replaces the
    // shell with sleep, so stopping the tool's process stops the sleep too.
    const std::vector<Case> cases = {
        {"exits 0", "exit 0", SystemDNSCacheFlush::Outcome::flushed},
        {"exits 1", "exit 1", SystemDNSCacheFlush::Outcome::failed},
        {"killed", "kill -TERM $$", SystemDNSCacheFlush::Outcome::failed},
        {"missing", std::nullopt, SystemDNSCacheFlush::Outcome::noTool},
        {"hangs", "exec sleep 30", SystemDNSCacheFlush::Outcome::failed},
    };
    for (const auto& c : cases) {
        ZembTestFolder folder("zemb-flush");
        const fs::path tool = fs::path(folder.path()) / "resolvectl";
        const fs::path arguments = fs::path(folder.path()) / "arguments";
        if (c.body) {
            // The arguments are written before the body runs, so they can be checked even when the
            // tool is killed or hangs.
            writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments.string() + "'\n" + *c.body + "\n");
            ::chmod(tool.c_str(), 0755);
        }
        // A hung tool is stopped at the limit: waited out, its sleep would end with 0 and
        // read as a flush.
        EXPECT_EQ(SystemDNSCacheFlush::run(tool, std::chrono::seconds(1)).outcome, c.outcome) << c.name;
        if (c.body) {
            EXPECT_EQ(contentsOf(arguments), "flush-caches\n") << c.name;
        }
    }
    // This file is never made executable: a tool that is present but cannot be run is expected to
    // count as noTool, not as failed.
    ZembTestFolder folder("zemb-flush");
    const fs::path notExecutable = fs::path(folder.path()) / "resolvectl";
    writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(SystemDNSCacheFlush::run(notExecutable).outcome, SystemDNSCacheFlush::Outcome::noTool);
}

// The comments speak the user's language; the Turkish guide names the port button by its
// Turkish label, and the commands are the same in both.
TEST(LinuxSystemDNSScripts, CommentsInTurkishNameTheTurkishButtonAndKeepTheCommands) {
    const std::string english = LinuxSystemDNSScripts::setupScript("Wi-Fi", 5354, ZembLanguage::en);
    const std::string turkish = LinuxSystemDNSScripts::setupScript("Wi-Fi", 5354, ZembLanguage::tr);
    // Leaving the language out must give the English text.
    EXPECT_EQ(english, LinuxSystemDNSScripts::setupScript("Wi-Fi", 5354));
    EXPECT_NE(english.find("choose 53 (Admin)"), std::string::npos);
    EXPECT_NE(turkish.find("53 (Yönetici)"), std::string::npos) << turkish;
    EXPECT_EQ(turkish.find("Admin"), std::string::npos) << turkish;
    // Keeps the lines that are neither blank nor comments. It works line by line, so it suits only
    // names without line breaks: a quoted name's second line starting with # would be dropped.
    const auto commands = [](const std::string& script) {
        std::string lines;
        std::istringstream in(script);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.front() != '#')
                lines += line + "\n";
        return lines;
    };
    for (const std::uint16_t port : {std::uint16_t(53), std::uint16_t(5354)})
        EXPECT_EQ(commands(LinuxSystemDNSScripts::setupScript("Lab's Wi-Fi", port, ZembLanguage::tr)),
                  commands(LinuxSystemDNSScripts::setupScript("Lab's Wi-Fi", port, ZembLanguage::en)));
    EXPECT_EQ(commands(LinuxSystemDNSScripts::rollbackScript("Lab's Wi-Fi", ZembLanguage::tr)),
              commands(LinuxSystemDNSScripts::rollbackScript("Lab's Wi-Fi")));
    // The comment shows the name as it is, without the quoting that the commands need.
    EXPECT_NE(LinuxSystemDNSScripts::rollbackScript("Lab's Wi-Fi", ZembLanguage::tr).find("Lab's Wi-Fi için"),
              std::string::npos);
}
