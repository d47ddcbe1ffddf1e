/*
 * Checks delivery within a process through ZembNotificationCenter, across threads through
 * ZembRunLoop, and between processes through ZembDistributedNotificationCenter on the D-Bus
 * session bus. The in-process center calls its observers during post, so those tests compare
 * results at once. The distributed tests must run ZembRunLoop::main until an observer has filled a
 * local vector. The last tests cover the wrapper that loads libsystemd at run time, with and
 * without a usable library.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the bus address and ZEMB_TEST_POST_NAME.
extern char** environ;
using namespace std::chrono_literals;

TEST(ZembNotificationCenter, DeliversByNameAndStopsAfterRemoval) {
    ZembNotificationCenter center;
    std::vector<std::string> seen;
    auto named = center.addObserver("a", [&](const ZembNotification& n) {
        // any_cast throws if the object is not a std::string, so each post of "a" must carry one.
        // The post of "b" has no object and reaches only the other observer.
        seen.push_back("named:" + n.name + ":" + std::any_cast<std::string>(n.object));
    });
    // An empty name observes notifications of every name.
    auto every =
        center.addObserver("", [&](const ZembNotification& n) { seen.push_back("every:" + n.name); });
    center.post("a", std::string("tr"));
    center.post("b");
    center.removeObserver(named);
    center.post("a", std::string("de"));
    center.removeObserver(every);
    center.post("a", std::string("x"));
    // The first "a" reaches both observers in the order they were added, the second only the
    // remaining one, and the third nobody.
    EXPECT_EQ(seen, (std::vector<std::string>{"named:a:tr", "every:a", "every:b", "every:a"}));
}

TEST(ZembNotificationCenter, ObserverMayRemoveItselfAndPostAgain) {
    ZembNotificationCenter center;
    int calls = 0;
    // Declared before addObserver and captured by reference, because the callback needs the value
    // that addObserver returns only after the lambda exists.
    ZembNotificationCenter::Token token = 0;
    token = center.addObserver("once", [&](const ZembNotification&) {
        ++calls;
        center.removeObserver(token);
        center.post("once");  // would recurse forever if removal did not take
    });
    center.post("once");
    EXPECT_EQ(calls, 1);
}

TEST(ZembRunLoop, RunsWorkPostedFromOtherThreadsInOrder) {
    ZembRunLoop loop;
    std::vector<int> order;
    std::thread poster([&] {
        // i is captured by value, since the loop has moved on by the time the work runs.
        for (int i = 0; i < 100; ++i)
            loop.post([&order, i] { order.push_back(i); });
    });
    // The posted work and the condition both run inside runUntil on this thread, which is why
    // order needs no lock.
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 100; }, 60s));
    poster.join();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    // A condition that never holds makes runUntil return false once the time is up.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
}

// The distributed tests need a session bus: scripts/test.sh runs ctest under dbus-run-session.
class ZembDistributedNotifications : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "no session bus";
    }
};

// Run in a child process by the cross-process test (--gtest_also_run_disabled_tests): posts
// one notification and exits.
TEST_F(ZembDistributedNotifications, DISABLED_ChildPoster) {
    const char* name = std::getenv("ZEMB_TEST_POST_NAME");
    if (name == nullptr)
        GTEST_SKIP() << "only runs as the child of CrossesProcesses";
    // A failed post makes the child exit with a nonzero status, which the parent checks.
    EXPECT_TRUE(ZembDistributedNotificationCenter().post(name, "zembdns", {{"reason", "config"}}));
}

TEST_F(ZembDistributedNotifications, CrossesProcesses) {
    ZembDistributedNotificationCenter center;
    // The process id keeps test runs that share a bus from receiving each other's signals.
    std::string name = "ruv.idazezodu.suite.datachanged.test" + std::to_string(::getpid());
    std::vector<ZembDistributedNotification> received;
    std::vector<std::string> others;
    auto token =
        center.addObserver(name, [&](const ZembDistributedNotification& n) { received.push_back(n); });
    ASSERT_NE(token, 0u);
    // This name begins with the posted one, so a match by prefix instead of the whole name would
    // fill others.
    center.addObserver(name + ".other",
                       [&](const ZembDistributedNotification& n) { others.push_back(n.name); });

    std::string executable = ZembPaths::executablePath().string();
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string filter = "--gtest_filter=ZembDistributedNotifications.DISABLED_ChildPoster";
    // argv wants writable char pointers, so the arguments are named strings that stay alive
    // through the spawn.
    char* argv[] = {executable.data(), disabled.data(), filter.data(), nullptr};
    ::setenv("ZEMB_TEST_POST_NAME", name.c_str(), 1);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv, environ), 0);
    ::unsetenv("ZEMB_TEST_POST_NAME");
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has already exited here, so the notification is delivered from what the bus has
    // passed on.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return !received.empty(); }, 60s));
    EXPECT_EQ(received[0].name, name);
    EXPECT_EQ(received[0].object, "zembdns");
    EXPECT_EQ(received[0].userInfo, (nlohmann::json{{"reason", "config"}}));
    EXPECT_TRUE(others.empty());

    // After removal nothing more arrives.
    center.removeObserver(token);
    EXPECT_TRUE(center.post(name));
    // Success means running out the 300 ms: received still holds its one entry.
    EXPECT_FALSE(ZembRunLoop::main().runUntil([&] { return received.size() > 1; }, 300ms));
}

TEST_F(ZembDistributedNotifications, SpeaksTheSignalOtherProgramsSend) {
    // dbus-send is another implementation of the bus protocol: our observer must take its signal.
    ZembDistributedNotificationCenter center;
    std::string name = "ruv.idazezodu.suite.command.test" + std::to_string(::getpid());
    std::vector<ZembDistributedNotification> received;
    ASSERT_NE(center.addObserver(name, [&](const ZembDistributedNotification& n) { received.push_back(n); }),
              0u);
    // The signal carries three strings: the name, an empty object and the user info as JSON text.
    // The single quotes keep "not json" one argument for the shell.
    std::string command =
        std::string("dbus-send --session --type=signal ") + ZembDistributedNotificationCenter::objectPath +
        " " + ZembDistributedNotificationCenter::interfaceName + "." +
        ZembDistributedNotificationCenter::signalName + " string:" + name + " string: string:'not json'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return !received.empty(); }, 60s));
    EXPECT_EQ(received[0].object, "");
    EXPECT_TRUE(received[0].userInfo.is_null());  // damaged user info is dropped, not thrown
}

TEST(ZembSdBusLibrary, LoadsLibsystemd) {
    const ZembSdBusLibrary& library = ZembSdBusLibrary::shared();
    EXPECT_TRUE(library.loaded()) << library.loadError();
    EXPECT_EQ(library.loadError(), "");
    // A valid name gives a positive result, and the check needs no bus, so it shows that a loaded
    // function can be called.
    EXPECT_GT(library.sd_bus_service_name_is_valid("ruv.idazezodu.zembdns"), 0);
}

// Without the library, or with one that lacks a function, every call answers as a bus that
// cannot be reached, variadic ones too, and the callers' ordinary failure paths take over.
TEST(ZembSdBusLibrary, WithoutTheLibraryEveryCallFails) {
    struct Case {
        const char* file;
        const char* reason;
    };
    // The first file does not exist. The second loads but has no sd_bus functions, so the error
    // lists the missing ones; only the start of that list is compared.
    for (const Case& testCase :
         {Case{"libsystemd-absent.so.0", "libsystemd-absent.so.0"},
          Case{"libc.so.6", "libc.so.6 lacks sd_bus_add_match, sd_bus_call, sd_bus_call_method, "}}) {
        const ZembSdBusLibrary library(testCase.file);
        EXPECT_FALSE(library.loaded()) << testCase.file;
        EXPECT_NE(library.loadError().find(testCase.reason), std::string::npos) << library.loadError();
        sd_bus* bus = nullptr;
        // Calls that return an int answer -ENOSYS and leave the output pointer null; those that
        // return a pointer answer nullptr.
        EXPECT_EQ(library.sd_bus_open_user(&bus), -ENOSYS);
        EXPECT_EQ(bus, nullptr);
        EXPECT_EQ(library.sd_bus_flush_close_unref(bus), nullptr);
        EXPECT_EQ(library.sd_bus_message_append(nullptr, "ass", 1, "file:///tmp", ""), -ENOSYS);
        EXPECT_EQ(library.sd_bus_message_get_sender(nullptr), nullptr);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Returns nothing to compare; the call only has to come back without the library.
        library.sd_bus_error_free(&error);
    }
}
