// A test program that ends abruptly (an abort, SIGKILL from a time-out) takes every process
// it started with it, and leaves nothing holding the output ctest reads: otherwise ctest
// waits for that output until its own time limit, and the helpers run on.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestKeyringSession.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace TestProgramEndTests {

namespace {

using Clock = std::chrono::steady_clock;

// Every process whose parent is `parent`, with its name (comm).
std::map<pid_t, std::string> childrenOf(pid_t parent) {
    std::map<pid_t, std::string> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return children;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(file, stat);
        // "pid (comm) state ppid …": the name may hold spaces and parentheses.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            children[pid] = stat.substr(open + 1, close - open - 1);
    }
    ::closedir(proc);
    return children;
}

// Every process below `root`, with its name.
std::map<pid_t, std::string> descendantsOf(pid_t root) {
    std::map<pid_t, std::string> found;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (const auto& [pid, name] : childrenOf(parent)) {
            found[pid] = name;
            next.push_back(pid);
        }
    }
    return found;
}

bool isZombie(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// Whether the process is gone; one that ended and came to this process (a subreaper) is
// reaped here.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    if (!isZombie(pid))
        return false;
    ::waitpid(pid, nullptr, WNOHANG);
    return true;
}

}  // namespace

// The test program that is ended below: it starts what tests start, reports "ready" and
// waits to be ended. It runs only as that child (--gtest_also_run_disabled_tests).
TEST(DISABLED_TestProgramEndChild, StartsWhatTestsStartAndWaits) {
    if (std::getenv("ZEMB_TEST_PROGRAM_END_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as the child of TestProgramEnd";
    // The view model tests' home with its private session bus, and the built program on it.
    ViewModelTestHarness harness;
    ASSERT_EQ(harness.sessionBus().problem(), "");
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = false;
    harness.writeConfig(config);
    QProcess program;
    zembTestEndWithTest(program);
    // Its single-instance lock in a folder of its own, away from other tests' programs.
    const std::filesystem::path temporary = std::filesystem::path(std::getenv("HOME")) / "tmp";
    std::filesystem::create_directories(temporary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
    program.setProcessEnvironment(environment);
    program.start(ZEMB_APP_PATH, {});
    ASSERT_TRUE(program.waitForStarted(60000));
    const auto answers = [&] {
        return LoopbackTestClient::udpExchange(config.proxyPort, queryFor("a.lan"),
                                               std::chrono::milliseconds(200))
            .has_value();
    };
    // One answer shows it up; a second query is not asked for, since while no upstream can be
    // reached a query may wait for the next, backed-off setup before it is answered.
    bool answered = false;
    ASSERT_TRUE(runEventsUntil(
        [&] {
            answered = answers();
            return answered || program.state() == QProcess::NotRunning;
        },
        std::chrono::minutes(5)));
    ASSERT_TRUE(answered) << "the program does not answer: " << program.readAllStandardError().toStdString();
    // A keyring on a bus of its own, unbound, a Python peer and an X server.
    ASSERT_EQ(ZembTestKeyringSession::shared().problem(), "");
    LocalUnbound unbound;
    unbound.start();
    ResolverUpstreamServer peer;
    ZembTestDaemon display({"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(display.readLine(std::chrono::minutes(5)).has_value()) << "Xvfb did not start";
    // A helper started from a thread that has ended since: it runs on.
    std::unique_ptr<ZembTestDaemon> fromAThread;
    std::thread([&] {
        fromAThread = std::make_unique<ZembTestDaemon>(std::vector<std::string>{"sleep", "3600"});
    }).join();
    // A child of the test's own fork that runs test code, as the lock holders do.
    const pid_t testProgram = ::getpid();
    const pid_t forked = ::fork();
    if (forked == 0) {
        ZembTestChildProcess::endWithParent(testProgram);
        for (;;)
            ::pause();
    }
    ASSERT_GT(forked, 0);
    std::cout << "ready" << std::endl;
    for (;;)
        ::pause();
}

// The child above, ended as a crash or a time-out ends a test program: every process below
// it goes at once, and the output pipe it shared with them, as ctest's, reaches its end.
// Awaited as it happens; the bound is only for a failure, and the time it took is printed.
TEST(TestProgramEnd, EveryProcessATestStartedEndsWithItAndReleasesItsOutput) {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon", "unbound", "Xvfb", "sleep"}) {
        if (!zembTestHasProgram(program))
            GTEST_SKIP() << program << " is not installed";
    }
    // Orphans of the ended child come to this process, so that none can slip away unseen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto stopBeingReaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
    constexpr auto generous = std::chrono::minutes(5);
    // What this program ran before (a whole-program run's shared helpers) is not the child's.
    const std::map<pid_t, std::string> ours = childrenOf(::getpid());
    const auto leftToUs = [&] {
        std::map<pid_t, std::string> left = childrenOf(::getpid());
        std::erase_if(left, [&](const auto& entry) { return ours.contains(entry.first); });
        return left;
    };

    for (const int signal : {SIGABRT, SIGKILL}) {
        SCOPED_TRACE(::strsignal(signal));
        const ZembTestChildProcess::Started child = ZembTestChildProcess::start(
            {ZembPaths::executablePath().string(), "--gtest_also_run_disabled_tests",
             "--gtest_filter=DISABLED_TestProgramEndChild.*"},
            {{"ZEMB_TEST_PROGRAM_END_CHILD", "1"}}, std::nullopt, ZembTestChildProcess::Errors::merged);
        const auto reap = qScopeGuard([&] {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
            ::close(child.output);
        });
        ::fcntl(child.output, F_SETFL, ::fcntl(child.output, F_GETFL) | O_NONBLOCK);
        std::string output;
        bool ended = false;  // end of file on the output pipe
        const auto readOutput = [&](int timeoutMs) {
            pollfd descriptor{child.output, POLLIN, 0};
            if (ended || ::poll(&descriptor, 1, timeoutMs) <= 0)
                return;
            char chunk[4096];
            for (ssize_t count; (count = ::read(child.output, chunk, sizeof chunk)) != 0;) {
                if (count < 0)
                    return;
                output.append(chunk, static_cast<std::size_t>(count));
            }
            ended = true;
        };
        for (const auto start = Clock::now(); output.find("ready\n") == std::string::npos;) {
            ASSERT_FALSE(ended) << "the child ended before it was ready:\n" << output;
            ASSERT_LT(Clock::now() - start, generous) << "the child was not ready:\n" << output;
            readOutput(100);
        }

        const std::map<pid_t, std::string> helpers = descendantsOf(child.pid);
        std::multiset<std::string> names;
        for (const auto& [pid, name] : helpers)
            names.insert(name);
        EXPECT_EQ(names.count("dbus-daemon"), 2u) << "the harness's bus and the keyring's";
        for (const char* name : {"gnome-keyring-d", "unbound", "Xvfb", "sleep", "zembdns-app"})
            EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_EQ(names.count(std::string(ZembPaths::executablePath().filename()).substr(0, 15)), 1u)
            << "the forked child";
        EXPECT_GE(helpers.size(), 9u) << "and the Python peer";

        ASSERT_EQ(::kill(child.pid, signal), 0);
        const auto ending = Clock::now();
        int status = 0;
        bool childReaped = false;
        std::map<pid_t, std::string> left = helpers;
        while (!(ended && childReaped && left.empty() && leftToUs().empty())) {
            if (Clock::now() - ending > generous)
                break;
            readOutput(20);
            if (!childReaped)
                childReaped = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
            std::erase_if(left, [](const auto& helper) { return gone(helper.first); });
            for (const auto& [pid, name] : leftToUs()) {
                if (pid != child.pid && isZombie(pid))
                    ::waitpid(pid, nullptr, WNOHANG);
            }
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ending);
        RecordProperty(std::string("allGoneMsAfter") + (signal == SIGABRT ? "Abort" : "Kill"),
                       static_cast<int>(took.count()));
        std::cout << ::strsignal(signal) << ": " << helpers.size() << " helpers gone and the output closed "
                  << took.count() << " ms after the signal" << std::endl;
        ASSERT_TRUE(childReaped);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        for (const auto& [pid, name] : left)
            ADD_FAILURE() << name << " (" << pid << ") still runs";
        for (const auto& [pid, name] : leftToUs())
            ADD_FAILURE() << name << " (" << pid << ") was left to this process";
        EXPECT_TRUE(ended) << "the output pipe is still held open";
    }
}

}  // namespace TestProgramEndTests
