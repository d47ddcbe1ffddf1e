// The built zembdns-app and the hang-up of its terminal: started as `nohup zembdns-app &`
// starts it, with SIGHUP ignored, it keeps running when the terminal closes and still ends
// cleanly on SIGTERM; started with SIGHUP at its default, a hang-up ends it as Quit does.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZembDNS/tests/support/AppOnItsOwnDesktop.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembDNSAppHangUpTests {

namespace {

constexpr auto generous = std::chrono::seconds(60);

// What the kernel says a process does with a signal: "SigIgn" (ignored) or "SigCgt"
// (caught by a handler).
bool signalIn(qint64 pid, const std::string& field, int signalNumber) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signalNumber - 1)) & 1;
    ADD_FAILURE() << "no " << field << " for process " << pid;
    return false;
}

}  // namespace

TEST(ZembDNSAppHangUp, AnIgnoredHangUpStaysIgnoredAndADefaultOneEndsTheProgramCleanly) {
    if (!zembTestHasProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const struct {
        const char* what;
        bool ignored;  // as nohup, or a parent, leaves it
    } starts[] = {
        {"SIGHUP ignored at start", true},
        {"SIGHUP at its default", false},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        ViewModelTestHarness harness;  // fresh home
        ZembDNSConfig config = harness.configOnFreePort();
        config.autoSwitchWiFiProfiles = false;
        harness.writeConfig(config);
        AppOnItsOwnDesktop desktop(std::filesystem::path(std::getenv("HOME")) / "run");
        ASSERT_EQ(desktop.problem(), "");

        QProcess program;
        program.setProcessEnvironment(desktop.environment());
        // Set either way: a test run under nohup must not decide the second case.
        const bool ignored = start.ignored;
        program.setChildProcessModifier([ignored, testProgram = ::getpid()] {
            ZembTestChildProcess::endWithParent(testProgram);
            ::signal(SIGHUP, ignored ? SIG_IGN : SIG_DFL);
        });
        program.start(ZEMB_APP_PATH, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const auto pid = program.processId();
        ASSERT_TRUE(runEventsUntil(
            [&] {
                return appProgramLog(harness).find(" launched (") != std::string::npos ||
                       program.state() == QProcess::NotRunning;
            },
            generous));
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(signalIn(pid, "SigCgt", SIGTERM)) << "SIGTERM ends the program through its Quit steps";
        EXPECT_EQ(signalIn(pid, "SigIgn", SIGHUP), start.ignored);
        EXPECT_EQ(signalIn(pid, "SigCgt", SIGHUP), !start.ignored);

        // The terminal closes. A handled hang-up would reach the program's signal pipe before
        // the SIGTERM that follows it, and the log names the first one.
        ::kill(static_cast<pid_t>(pid), SIGHUP);
        if (start.ignored)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal:\n" << errors;
        EXPECT_EQ(program.exitCode(), 0) << errors;
        const std::string log = appProgramLog(harness);
        EXPECT_NE(log.find(start.ignored ? "Quitting on SIGTERM" : "Quitting on SIGHUP"), std::string::npos) << log;
        if (start.ignored)
            EXPECT_EQ(log.find("Quitting on SIGHUP"), std::string::npos) << "the hang-up ended it:\n" << log;
        EXPECT_NE(log.find("ZembDNS terminated cleanly"), std::string::npos) << "not as Quit does:\n" << log;
    }
}

}  // namespace ZembDNSAppHangUpTests
