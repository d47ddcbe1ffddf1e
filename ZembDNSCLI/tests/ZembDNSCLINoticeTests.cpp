#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <chrono>
#include <optional>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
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

// Where the loader finds libsystemd.so.0 for the program.
std::optional<std::filesystem::path> busLibraryFile() {
    void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        handle = ::dlopen("libsystemd.so.0", RTLD_NOW);
    link_map* map = nullptr;
    if (handle == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return std::nullopt;
    return std::filesystem::canonical(map->l_name);
}

// The bus library is loaded when a notice is posted, never for a read-only command:
// libsystemd and the libraries it needs are most of what a short run would spend loading.
TEST(ZembDNSCLINotice, OnlyAWriteLoadsTheBusLibrary) {
    CLITestHome home;
    const CLIRun status = home.run({"status", "--json"}, {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_NE(status.err.find("calling init"), std::string::npos) << "LD_DEBUG had no effect";
    EXPECT_EQ(status.err.find("libsystemd"), std::string::npos) << status.err;
    const CLIRun write = home.run({"shield", "on"}, {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(write.exitCode, 0);
    EXPECT_NE(write.err.find("libsystemd.so.0"), std::string::npos);
}

// A system without libsystemd: the change is saved and the skipped notice logged. The
// library is hidden by mounting an empty file over it in a mount namespace of the run's own.
TEST(ZembDNSCLINotice, WriteSucceedsWithoutTheBusLibrary) {
    const std::optional<std::filesystem::path> library = busLibraryFile();
    ASSERT_TRUE(library);
    CLITestHome home;
    writeFile(home.root() / "empty", "");
    const std::string mountOver = "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"";
    const std::vector<std::string> hide = {
        "-rm", "/bin/sh", "-c", mountOver, (home.root() / "empty").string(), library->string()};
    std::vector<std::string> probe = hide;
    probe.push_back("true");
    if (!std::filesystem::exists("/usr/bin/unshare") ||
        ZembProcessRunner::run("/usr/bin/unshare", probe, std::nullopt, std::nullopt, true).exitCode != 0)
        GTEST_SKIP() << "no mount namespace to hide the library in";
    std::vector<std::string> arguments = hide;
    arguments.insert(arguments.end(), {ZEMB_CLI_PATH, "shield", "off"});
    const ZembProcessResult run = ZembProcessRunner::run(
        "/usr/bin/unshare", arguments, std::nullopt,
        std::map<std::string, std::string>{{"XDG_DATA_HOME", home.dataHome().string()}}, true);
    EXPECT_EQ(run.exitCode, 0) << run.stderr;
    EXPECT_EQ(run.stdout, "ZembDNS Shield set to PAUSED.\n");
    EXPECT_EQ(run.stderr, "");
    EXPECT_FALSE(home.readConfig().shieldEnabled);
    const std::string log = contentsOf(home.dataFolder() / "logs" / "zembdns.log");
    EXPECT_NE(log.find("\"level\":\"warn\""), std::string::npos) << log;
    EXPECT_NE(log.find("The data-changed notice was not posted: the D-Bus library is missing ("),
              std::string::npos)
        << log;
}

}  // namespace
