#include <gtest/gtest.h>

#include <chrono>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestNoticeMonitor.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

namespace {

using namespace std::chrono_literals;

struct NoticeCase {
    std::vector<std::string> arguments;
    int exitCode;
    int notices;
};

TEST(ZembDNSCLINotice, EveryWriteCommandPostsExactlyOneNotice) {
    ZembTestSessionBus bus;
    if (!bus.problem().empty())
        GTEST_SKIP() << bus.problem();
    if (!zembTestHasProgram("dbus-monitor"))
        GTEST_SKIP() << "dbus-monitor is missing";
    ZembTestNoticeMonitor monitor(bus.address(), "ruv.idazezodu.suite.datachanged.zembdns");
    CLITestHome home;
    const std::vector<NoticeCase> cases = {
        {{"shield", "on"}, 0, 1},
        {{"shield", "on", "--json"}, 0, 1},
        {{"profile", "office"}, 0, 1},
        {{"rewrite", "add", "nas.home.test", "10.0.0.5"}, 0, 1},
        {{"rewrite", "remove", "nothing.test"}, 0, 1},
        {{"status"}, 0, 0},
        {{"profiles"}, 0, 0},
        {{"rewrite", "list"}, 0, 0},
        {{"test", "nas.home.test"}, 0, 0},
        {{"shield", "maybe"}, 2, 0},
        {{"rewrite", "add", "x.test", "not-an-address"}, 2, 0},
    };
    for (const NoticeCase& testCase : cases) {
        const CLIRun run = home.run(testCase.arguments);
        EXPECT_EQ(run.exitCode, testCase.exitCode) << testCase.arguments.back();
        EXPECT_EQ(monitor.countUntilMarker(60s, testCase.notices), testCase.notices) << testCase.arguments.back();
    }

    // A save that fails posts nothing.
    std::filesystem::remove_all(home.dataHome());
    std::filesystem::create_directories(home.dataHome());
    writeFile(home.dataHome() / "Zembrakor", "not a folder");
    EXPECT_EQ(home.run({"shield", "off"}).exitCode, 1);
    EXPECT_EQ(monitor.countUntilMarker(60s), 0);
}

TEST(ZembDNSCLINotice, WriteSucceedsWithoutASessionBus) {
    CLITestHome home;
    const CLIRun run =
        home.run({"shield", "off"}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "ZembDNS Shield set to PAUSED.\n");
    EXPECT_FALSE(home.readConfig().shieldEnabled);
}

}  // namespace
