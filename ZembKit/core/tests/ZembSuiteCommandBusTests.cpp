#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ZembSuiteCommandKind;
using Transport = ZembSuiteCommandTransport;

namespace {

// One private bus for the whole program: the default notification center keeps the
// connection it made first.
ZembTestSessionBus& privateBus() {
    static ZembTestSessionBus bus;
    return bus;
}

// Stands in for a running application: owns its bus name and counts the Activate calls
// made on its object while the test waits for one.
class RunningApplication {
public:
    explicit RunningApplication(const std::string& busName) {
        if (sd_bus_open_user(&bus_) < 0)
            throw std::runtime_error("no session bus");
        const std::string path = ZembApplicationBusName::objectPath(busName);
        sd_bus_add_object(bus_, nullptr, path.c_str(), &RunningApplication::onMessage, this);
        if (sd_bus_request_name(bus_, busName.c_str(), 0) < 0)
            throw std::runtime_error("could not own " + busName);
    }
    ~RunningApplication() { sd_bus_flush_close_unref(bus_); }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    bool waitForActivations(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (activations < count && std::chrono::steady_clock::now() < deadline) {
            if (sd_bus_process(bus_, nullptr) > 0)
                continue;
            sd_bus_wait(bus_, 100000);
        }
        return activations >= count;
    }

    std::size_t activations = 0;

private:
    static int onMessage(sd_bus_message* message, void* self, sd_bus_error*) {
        if (sd_bus_message_is_method_call(message, "org.freedesktop.Application", "Activate") > 0)
            ++static_cast<RunningApplication*>(self)->activations;
        if (sd_bus_message_get_expect_reply(message))
            return sd_bus_reply_method_return(message, nullptr);
        return 1;
    }

    sd_bus* bus_ = nullptr;
};

bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = fs::exists(path);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        ::poll(&ready, 1, 1000);
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        found = fs::exists(path);
    }
    ::close(watch);
    return found;
}

class ZembSuiteCommandBusOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!privateBus().problem().empty())
            GTEST_SKIP() << privateBus().problem();
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (home_.path() / "nowhere").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (home_.path() / "nowhere").c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        wakeToken_ = ZembDistributedNotificationCenter::defaultCenter().addObserver(
            ZembSuiteCommandBus::notificationName(ZembSuiteApp::zembTask),
            // Shared, not this: a notice already queued may run after the test has ended.
            [seen = seen_](const ZembDistributedNotification& n) { seen->push_back(n.senderUID); });
    }
    void TearDown() override {
        ZembDistributedNotificationCenter::defaultCenter().removeObserver(wakeToken_);
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
    }

    ZembSuiteCommandResult run(Kind::Value kind, std::optional<std::int32_t> pid = std::nullopt,
                               bool launchIfNeeded = true, bool bringToFront = true,
                               std::vector<std::string> extra = {}) {
        auto future = bus_->execute(kind, ZembSuiteApp::zembFocus, ZembSuiteApp::zembTask, pid, std::nullopt,
                                    std::nullopt, launchIfNeeded, bringToFront, std::move(extra), 45);
        EXPECT_TRUE(ZembRunLoop::main().runUntil(
            [&] { return future.wait_for(0s) == std::future_status::ready; }, 120s));
        return future.get();
    }

    // Installs zembTask as a desktop entry whose program leaves a marker file.
    void install() {
        const fs::path script = home_.path() / "app/zembtask-gui";
        fs::create_directories(script.parent_path());
        writeFile(script, "#!/bin/sh\n: > '" + marker().string() + "'\n");
        ::chmod(script.c_str(), 0755);
        fs::create_directories(home_.path() / ".local/share/applications");
        writeFile(home_.path() / ".local/share/applications/ruv.idazezodu.zembtask.desktop",
                  "[Desktop Entry]\nExec=" + script.string() + " %U\n");
    }
    fs::path marker() const { return home_.path() / "started"; }
    fs::path mailbox() const { return bus_->mailboxFile(ZembSuiteApp::zembTask); }
    bool waitForWakeUps(int count) {
        return ZembRunLoop::main().runUntil([&] { return static_cast<int>(seen_->size()) >= count; }, 30s);
    }

    ZembTemporaryHome home_;
    std::shared_ptr<ZembSuiteCommandBus> bus_ =
        std::make_shared<ZembSuiteCommandBus>(home_.path() / "telemetry");
    std::string savedPath_;
    ZembDistributedNotificationCenter::Token wakeToken_ = 0;
    std::shared_ptr<std::vector<std::optional<uid_t>>> seen_ =
        std::make_shared<std::vector<std::optional<uid_t>>>();
};

const ZembSuiteCommandResult notInstalled{false,
                                          1,
                                          "",
                                          "ZembTask is not installed or unavailable.",
                                          Transport::unavailable(),
                                          "ZembTask is not installed."};

}  // namespace

TEST_F(ZembSuiteCommandBusOnTheBus, RefusesAnInvalidProcessID) {
    for (const std::int32_t pid : {1, 0, -7}) {
        EXPECT_EQ(run(Kind::taskRefreshFromFocus, pid),
                  (ZembSuiteCommandResult{false, 2, "", "Invalid target PID.", Transport::unavailable(),
                                          "Invalid target process ID."}))
            << pid;
    }
    EXPECT_FALSE(fs::exists(bus_->commandsDirectory()));
    // 2 passes the check (and then finds neither tool nor running target).
    EXPECT_EQ(run(Kind::taskRefreshFromFocus, 2).exitCode, 127);
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessPrefersTheTool) {
    RunningApplication running("ruv.idazezodu.zembtask");
    const fs::path tools = home_.path() / "tools";
    fs::create_directories(tools);
    writeFile(tools / "zembtask-cli", "#!/bin/sh\necho \"{\\\"summary\\\":\\\"$*\\\"}\"\n");
    ::chmod((tools / "zembtask-cli").c_str(), 0755);
    const auto result = run(Kind::taskRefreshFromFocus, std::nullopt, true, true, {tools.string()});
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.summary, "status --json");
    EXPECT_EQ(result.transport, Transport::cli("zembtask-cli"));
    EXPECT_FALSE(fs::exists(mailbox()));
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessGoesSilentlyToARunningTarget) {
    RunningApplication running("ruv.idazezodu.zembtask");
    EXPECT_EQ(run(Kind::taskRefreshFromFocus),
              (ZembSuiteCommandResult{true, 0, "", "", Transport::liveDaemonSilentIPC(),
                                      "Sent taskRefreshFromFocus silently to running ZembTask."}));
    const auto waiting =
        bus_->peekPendingCommand(ZembSuiteApp::zembTask, std::chrono::system_clock::now(), 25);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->kind, Kind::taskRefreshFromFocus);
    EXPECT_EQ(waiting->sourceApp, ZembSuiteApp::zembFocus);
    EXPECT_TRUE(waitForWakeUps(1));

    // A mailbox that cannot be written.
    fs::remove_all(bus_->commandsDirectory());
    writeFile(bus_->commandsDirectory(), "not a folder");
    EXPECT_EQ(
        run(Kind::taskRefreshFromFocus),
        (ZembSuiteCommandResult{false, 1, "", "Failed to enqueue silent IPC command.",
                                Transport::liveDaemonSilentIPC(), "Failed to send command to ZembTask."}));
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessNeverLaunches) {
    install();
    EXPECT_EQ(run(Kind::taskRefreshFromFocus),
              (ZembSuiteCommandResult{
                  false, 127, "", "ZembTask CLI is unavailable and ZembTask is not running.",
                  Transport::unavailable(), "ZembTask CLI not found and app is not running in background."}));
    EXPECT_FALSE(fs::exists(bus_->commandsDirectory()));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ZembSuiteCommandBusOnTheBus, WindowKindsReachARunningTarget) {
    RunningApplication running("ruv.idazezodu.zembtask");
    // An overlay kind asked to come to the front is delivered without activation...
    EXPECT_EQ(run(Kind::taskOpenMiniCompanion),
              (ZembSuiteCommandResult{true, 0, "", "", Transport::liveDaemonSilentIPC(),
                                      "Dispatched taskOpenMiniCompanion to ZembTask."}));
    EXPECT_TRUE(fs::exists(mailbox()));
    EXPECT_TRUE(waitForWakeUps(1));
    // ...an open-window one activates: the one activation seen is this one.
    EXPECT_EQ(run(Kind::taskOpenToday).transport, Transport::liveDaemonSilentIPC());
    EXPECT_TRUE(running.waitForActivations(1, 30s));
    EXPECT_EQ(running.activations, 1u);
    EXPECT_TRUE(waitForWakeUps(2));
}

TEST_F(ZembSuiteCommandBusOnTheBus, WindowKindsLaunchAnInstalledTarget) {
    EXPECT_EQ(run(Kind::taskOpenToday), notInstalled);
    install();
    EXPECT_EQ(run(Kind::taskOpenToday, std::nullopt, false), notInstalled);
    EXPECT_FALSE(fs::exists(mailbox()));

    EXPECT_EQ(run(Kind::taskOpenToday), (ZembSuiteCommandResult{true, 0, "", "", Transport::guiLaunch(),
                                                                "Dispatched taskOpenToday to ZembTask."}));
    EXPECT_TRUE(fs::exists(mailbox()));
    EXPECT_TRUE(waitForFile(marker(), 30s));
}

TEST_F(ZembSuiteCommandBusOnTheBus, ListenerTakesEachCommandOnce) {
    // Written before anyone listened: found by the first check.
    const auto early =
        ZembSuiteCommandEnvelope{zembMakeUUID(),
                                 std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                                 ZembSuiteApp::zembFocus,
                                 ZembSuiteApp::zembTask,
                                 Kind::taskOpenToday,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt};
    ASSERT_TRUE(bus_->enqueue(early));
    std::vector<ZembSuiteCommandEnvelope> received;
    const auto token =
        bus_->startListening(ZembSuiteApp::zembTask,
                             [&](const ZembSuiteCommandEnvelope& envelope) { received.push_back(envelope); });
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return received.size() == 1; }, 30s));
    EXPECT_EQ(received[0], early);

    // Two wake-ups for one command give one call; a wake-up for an empty mailbox gives none.
    auto next = early;
    next.id = zembMakeUUID();
    ASSERT_TRUE(bus_->enqueue(next));
    auto& center = ZembDistributedNotificationCenter::defaultCenter();
    const std::string wakeUp = ZembSuiteCommandBus::notificationName(ZembSuiteApp::zembTask);
    ASSERT_TRUE(center.post(wakeUp));
    ASSERT_TRUE(center.post(wakeUp));
    ASSERT_TRUE(waitForWakeUps(2));
    // Our own wake-ups carry our user, as the bus daemon reports it.
    EXPECT_EQ(*seen_, (std::vector<std::optional<uid_t>>{::geteuid(), ::geteuid()}));
    auto last = early;
    last.id = zembMakeUUID();
    ASSERT_TRUE(bus_->enqueue(last));
    ASSERT_TRUE(center.post(wakeUp));
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return received.size() >= 3; }, 30s));
    EXPECT_EQ(received, (std::vector{early, next, last}));
    center.removeObserver(token);
}

TEST_F(ZembSuiteCommandBusOnTheBus, DataChangedGivesOneCallPerPost) {
    int calls = 0;
    const auto token = ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp::zembTask, [&] { ++calls; });
    int others = 0;
    const auto otherToken = ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp::zembDNS, [&] { ++others; });
    for (int i = 0; i < 3; ++i)
        ZembSuiteCLIBridge::postDataChanged(ZembSuiteApp::zembTask);
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return calls >= 3; }, 30s));
    // A later notice on another name marks the point by which any extra call would be in.
    ZembSuiteCLIBridge::postDataChanged(ZembSuiteApp::zembDNS);
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return others == 1; }, 30s));
    EXPECT_EQ(calls, 3);
    ZembDistributedNotificationCenter::defaultCenter().removeObserver(token);
    ZembDistributedNotificationCenter::defaultCenter().removeObserver(otherToken);
}

TEST(ZembSuiteCommandBus, WakeUpsCountOnlyFromTheSameUser) {
    struct Case {
        std::string name;
        std::optional<uid_t> sender;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"same user", ::geteuid(), true},
        {"another user", ::geteuid() + 1, false},
        {"root for a user", ::geteuid() == 0 ? 1000 : 0, false},
        {"unknown sender", std::nullopt, false},
    };
    for (const auto& c : cases) {
        ZembDistributedNotification notification{"ruv.idazezodu.suite.command.zembdns", "", nullptr,
                                                 c.sender};
        EXPECT_EQ(ZembSuiteCommandBus::isFromSameUser(notification), c.accepted) << c.name;
    }
    EXPECT_EQ(ZembSuiteCommandBus::notificationName(ZembSuiteApp::zembDNS),
              "ruv.idazezodu.suite.command.zembdns");
}
