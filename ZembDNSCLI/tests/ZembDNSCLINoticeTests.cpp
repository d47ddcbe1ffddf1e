#include <gtest/gtest.h>

#include <chrono>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

namespace {

using namespace std::chrono_literals;

const std::string changeNotice = "\"ruv.idazezodu.suite.datachanged.zembdns\"";

// dbus-monitor on the test's private bus, counting change notices up to a marker notice
// the test posts itself, so every notice the program sent has arrived by then.
class NoticeMonitor {
public:
    explicit NoticeMonitor(const std::string& address)
        : monitor_({"dbus-monitor", "--address", address,
                    "type='signal',interface='ruv.idazezodu.DistributedNotifications'"}) {
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (countUntilMarker(1s) >= 0)
                return;
        }
        throw std::runtime_error("dbus-monitor never saw the marker");
    }

    // Change notices seen before the next marker; -1 when the marker did not come in time.
    int countUntilMarker(std::chrono::milliseconds timeout) {
        const std::string marker = "zemb.test.marker." + std::to_string(++markers_);
        ZembDistributedNotificationCenter::defaultCenter().post(marker);
        int notices = 0;
        while (auto line = monitor_.readLine(timeout)) {
            if (line->find(changeNotice) != std::string::npos)
                ++notices;
            if (line->find("\"" + marker + "\"") != std::string::npos)
                return notices;
        }
        return -1;
    }

private:
    ZembTestDaemon monitor_;
    int markers_ = 0;
};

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
    NoticeMonitor monitor(bus.address());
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
        EXPECT_EQ(monitor.countUntilMarker(60s), testCase.notices) << testCase.arguments.back();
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
    const CLIRun run = home.run({"shield", "off"}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "ZembDNS Shield set to PAUSED.\n");
    EXPECT_FALSE(home.readConfig().shieldEnabled);
}

}  // namespace
