#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestNoticeMonitor.hpp"
#include "ZembKit/core/tests/support/ZembTestRunningApplication.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

// Readable failures: every field of a result.
static void PrintTo(const ZembSuiteCommandResult& result, std::ostream* out) {
    *out << "{succeeded " << result.succeeded << ", exit " << result.exitCode << ", stdout \""
         << result.stdout << "\", stderr \"" << result.stderr << "\", transport "
         << static_cast<int>(result.transport.kind()) << " \"" << result.transport.binaryName()
         << "\", summary \"" << result.summary << "\"}";
}

extern char** environ;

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
        barrierToken_ = ZembDistributedNotificationCenter::defaultCenter().addObserver(
            barrierName, [barriers = barriers_](const ZembDistributedNotification&) { ++*barriers; });
    }
    void TearDown() override {
        ZembDistributedNotificationCenter::defaultCenter().removeObserver(wakeToken_);
        ZembDistributedNotificationCenter::defaultCenter().removeObserver(barrierToken_);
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
    // Runs `kind` in English and in Turkish, expecting `english` with the summary in each.
    void expectInBothLanguages(Kind::Value kind, ZembSuiteCommandResult english, const std::string& turkish,
                               std::optional<std::int32_t> pid = std::nullopt, bool launchIfNeeded = true) {
        for (const auto& [language, summary] :
             {std::pair{ZembLanguage::en, english.summary}, std::pair{ZembLanguage::tr, turkish}}) {
            ZembLanguage::setCurrent(language);
            auto expected = english;
            expected.summary = summary;
            EXPECT_EQ(run(kind, pid, launchIfNeeded), expected) << summary;
        }
    }
    // The wake-ups seen once a notice posted now has come back: the bus keeps one sender's
    // signals in order, so a wake-up the bus posted before has been counted by then.
    std::size_t wakeUpsSoFar() {
        const int before = *barriers_;
        ZembDistributedNotificationCenter::defaultCenter().post(barrierName);
        EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return *barriers_ > before; }, 30s));
        return seen_->size();
    }
    // A mailbox folder that cannot be made: a file stands in its place.
    void blockMailbox() {
        fs::remove_all(bus_->commandsDirectory());
        fs::create_directories(bus_->commandsDirectory().parent_path());
        writeFile(bus_->commandsDirectory(), "not a folder");
    }

    static constexpr const char* barrierName = "zemb.test.barrier";
    ZembTemporaryHome home_;
    std::shared_ptr<ZembSuiteCommandBus> bus_ =
        std::make_shared<ZembSuiteCommandBus>(home_.path() / "telemetry");
    std::string savedPath_;
    ZembDistributedNotificationCenter::Token wakeToken_ = 0;
    std::shared_ptr<std::vector<std::optional<uid_t>>> seen_ =
        std::make_shared<std::vector<std::optional<uid_t>>>();
    ZembDistributedNotificationCenter::Token barrierToken_ = 0;
    std::shared_ptr<int> barriers_ = std::make_shared<int>(0);
};

}  // namespace

// One case per outcome of a delivery, each with its whole result in both languages.

TEST_F(ZembSuiteCommandBusOnTheBus, RefusesAnInvalidProcessID) {
    for (const std::int32_t pid : {1, 0, -7}) {
        SCOPED_TRACE(pid);
        expectInBothLanguages(
            Kind::taskRefreshFromFocus,
            {false, 2, "", "Invalid target PID.", Transport::unavailable(), "Invalid target process ID."},
            "Geçersiz hedef süreç kimliği.", pid);
    }
    EXPECT_FALSE(fs::exists(bus_->commandsDirectory()));
    // 2 passes the check (and then finds neither tool nor running target).
    EXPECT_EQ(run(Kind::taskRefreshFromFocus, 2).exitCode, 127);
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessReturnsTheToolsResultUnchanged) {
    // Running too, and the tool fails: its result still stands, and the mailbox stays out of it.
    ZembTestRunningApplication running("ruv.idazezodu.zembtask");
    const fs::path tools = home_.path() / "tools";
    fs::create_directories(tools);
    writeFile(tools / "zembtask-cli",
              "#!/bin/sh\necho \"{\\\"summary\\\":\\\"$*\\\"}\"\necho warn >&2\nexit 3\n");
    ::chmod((tools / "zembtask-cli").c_str(), 0755);
    EXPECT_EQ(run(Kind::taskRefreshFromFocus, std::nullopt, true, true, {tools.string()}),
              (ZembSuiteCommandResult{false, 3, R"({"summary":"status --json"})", "warn",
                                      Transport::cli("zembtask-cli"), "status --json"}));
    EXPECT_FALSE(fs::exists(bus_->commandsDirectory()));
    EXPECT_EQ(wakeUpsSoFar(), 0u);
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessGoesSilentlyToARunningTarget) {
    ZembTestRunningApplication running("ruv.idazezodu.zembtask");
    EXPECT_EQ(run(Kind::taskRefreshFromFocus),
              (ZembSuiteCommandResult{true, 0, "", "", Transport::liveDaemonSilentIPC(),
                                      "Sent taskRefreshFromFocus silently to running ZembTask."}));
    const auto waiting =
        bus_->peekPendingCommand(ZembSuiteApp::zembTask, std::chrono::system_clock::now(), 25);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->kind, Kind::taskRefreshFromFocus);
    EXPECT_EQ(waiting->sourceApp, ZembSuiteApp::zembFocus);
    EXPECT_TRUE(waitForWakeUps(1));

    ZembLanguage::setCurrent(ZembLanguage::tr);
    EXPECT_EQ(run(Kind::taskRefreshFromFocus).summary, "ZembTask arka plan işlemine sessizce iletildi.");
    EXPECT_TRUE(waitForWakeUps(2));
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessReportsAMailboxThatCannotBeWritten) {
    ZembTestRunningApplication running("ruv.idazezodu.zembtask");
    blockMailbox();
    expectInBothLanguages(Kind::taskRefreshFromFocus,
                          {false, 1, "", "Failed to enqueue silent IPC command.",
                           Transport::liveDaemonSilentIPC(), "Failed to send command to ZembTask."},
                          "ZembTask uygulamasına komut gönderilemedi.");
    EXPECT_EQ(wakeUpsSoFar(), 0u);
}

TEST_F(ZembSuiteCommandBusOnTheBus, HeadlessNeverLaunches) {
    install();
    expectInBothLanguages(
        Kind::taskRefreshFromFocus,
        {false, 127, "", "ZembTask CLI is unavailable and ZembTask is not running.", Transport::unavailable(),
         "ZembTask CLI not found and app is not running in background."},
        "ZembTask CLI bulunamadı ve arka planda çalışmıyor.");
    EXPECT_FALSE(fs::exists(bus_->commandsDirectory()));
    EXPECT_EQ(wakeUpsSoFar(), 0u);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ZembSuiteCommandBusOnTheBus, WindowKindsReachARunningTarget) {
    ZembTestRunningApplication running("ruv.idazezodu.zembtask");
    // An overlay kind asked to come to the front is delivered without activation...
    EXPECT_EQ(run(Kind::taskOpenMiniCompanion),
              (ZembSuiteCommandResult{true, 0, "", "", Transport::liveDaemonSilentIPC(),
                                      "Dispatched taskOpenMiniCompanion to ZembTask."}));
    EXPECT_TRUE(fs::exists(mailbox()));
    EXPECT_TRUE(waitForWakeUps(1));
    // ...an open-window one activates: the one call seen is this one.
    ZembLanguage::setCurrent(ZembLanguage::tr);
    EXPECT_EQ(run(Kind::taskOpenToday),
              (ZembSuiteCommandResult{true, 0, "", "", Transport::liveDaemonSilentIPC(),
                                      "ZembTask uygulamasına iletildi."}));
    EXPECT_TRUE(running.waitForCalls(1, 30s));
    ASSERT_EQ(running.calls().size(), 1u);
    EXPECT_EQ(running.calls()[0].member, "Activate");
    EXPECT_TRUE(waitForWakeUps(2));
}

TEST_F(ZembSuiteCommandBusOnTheBus, WindowKindsLaunchAnInstalledTarget) {
    install();
    EXPECT_EQ(run(Kind::taskOpenToday), (ZembSuiteCommandResult{true, 0, "", "", Transport::guiLaunch(),
                                                                "Dispatched taskOpenToday to ZembTask."}));
    EXPECT_TRUE(fs::exists(mailbox()));
    EXPECT_TRUE(waitForFile(marker(), 30s));
    // The launched target finds the command when it listens: no wake-up.
    EXPECT_EQ(wakeUpsSoFar(), 0u);

    ZembLanguage::setCurrent(ZembLanguage::tr);
    EXPECT_EQ(run(Kind::taskOpenMiniCompanion).summary, "ZembTask uygulamasına iletildi.");
}

TEST_F(ZembSuiteCommandBusOnTheBus, WindowKindsOtherwiseReportNotInstalled) {
    struct Case {
        std::string name;
        bool running;
        bool installed;
        bool launchIfNeeded;
        bool mailboxWritable;
    };
    const std::vector<Case> cases = {
        {"neither running nor installed", false, false, true, true},
        {"installed, not to be launched", false, true, false, true},
        {"installed, mailbox not writable", false, true, true, false},
        {"running, mailbox not writable", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bus_->commandsDirectory());
        fs::remove_all(home_.path() / ".local/share/applications");
        if (c.installed)
            install();
        if (!c.mailboxWritable)
            blockMailbox();
        std::optional<ZembTestRunningApplication> running;
        if (c.running)
            running.emplace("ruv.idazezodu.zembtask");
        expectInBothLanguages(Kind::taskOpenToday,
                              {false, 1, "", "ZembTask is not installed or unavailable.",
                               Transport::unavailable(), "ZembTask is not installed."},
                              "ZembTask kurulu değil.", std::nullopt, c.launchIfNeeded);
        EXPECT_FALSE(fs::exists(mailbox()));
        EXPECT_EQ(wakeUpsSoFar(), 0u);
    }
    // Nothing was started in any of them.
    EXPECT_FALSE(fs::exists(marker()));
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

// Senders that post the wake-up and exit at once: by the time the listener hears it, the
// bus daemon may no longer know who sent it. Each command must still be handled.
TEST_F(ZembSuiteCommandBusOnTheBus, ListenerHearsSendersThatExitRightAfterPosting) {
    ::setenv("PATH", savedPath_.c_str(), 1);
    if (!zembTestHasProgram("dbus-send"))
        GTEST_SKIP() << "dbus-send is missing";
    std::vector<std::string> received;
    const auto token = bus_->startListening(
        ZembSuiteApp::zembTask, [&](const ZembSuiteCommandEnvelope& envelope) { received.push_back(envelope.id); });
    const std::string wakeUp = ZembSuiteCommandBus::notificationName(ZembSuiteApp::zembTask);
    constexpr int senders = 50;
    std::vector<std::string> sent;
    for (int i = 0; i < senders; ++i) {
        const ZembSuiteCommandEnvelope command{zembMakeUUID(), std::chrono::system_clock::now(),
                                               ZembSuiteApp::zembFocus, ZembSuiteApp::zembTask,
                                               Kind::taskRefreshFromFocus, std::nullopt, std::nullopt,
                                               std::nullopt};
        ASSERT_TRUE(bus_->enqueue(command));
        sent.push_back(command.id);
        std::vector<std::string> texts = {"dbus-send",
                                          "--session",
                                          "--type=signal",
                                          ZembDistributedNotificationCenter::objectPath,
                                          std::string(ZembDistributedNotificationCenter::interfaceName) + "." +
                                              ZembDistributedNotificationCenter::signalName,
                                          "string:" + wakeUp,
                                          "string:",
                                          "string:"};
        std::vector<char*> argv;
        for (auto& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        pid_t sender = 0;
        ASSERT_EQ(::posix_spawnp(&sender, "dbus-send", nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(sender, &status, 0), sender);
        ASSERT_EQ(status, 0);
        // Seen by a plain observer; then, once a later notice of ours is in, the listener's
        // turn with the same wake-up has come and gone.
        ASSERT_TRUE(waitForWakeUps(i + 1));
        wakeUpsSoFar();
        EXPECT_EQ(received.size(), sent.size()) << "sender " << i << " was not handled";
    }
    EXPECT_EQ(received, sent);
    ZembDistributedNotificationCenter::defaultCenter().removeObserver(token);
}

// Runs `drop` on this, the main thread, where status widgets and the application call the
// bus; true when it returned by itself. One still stuck after a minute is set free by
// `unstick` from another thread, so the failure shows instead of hanging the program.
static bool returnsWithoutWaiting(const std::function<void()>& drop, const std::function<void()>& unstick) {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool stuck = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 60s, [&] { return returned; })) {
            stuck = true;
            lock.unlock();
            unstick();
        }
    });
    drop();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_all();
    guard.join();
    return !stuck;
}

TEST_F(ZembSuiteCommandBusOnTheBus, DroppedResultsNeverBlockTheCaller) {
    // A window kind: the delivery itself needs this thread.
    {
        ZembTestRunningApplication running("ruv.idazezodu.zembtask");
        EXPECT_TRUE(returnsWithoutWaiting(
            [&] {
                (void)bus_->execute(Kind::taskOpenMiniCompanion, ZembSuiteApp::zembFocus, ZembSuiteApp::zembTask,
                                    std::nullopt, std::nullopt, std::nullopt, true, false, {}, 45);
            },
            [] { ZembRunLoop::main().runPending(); }));
        EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return fs::exists(mailbox()); }, 30s));
        EXPECT_TRUE(waitForWakeUps(1));
    }
    // A headless kind whose tool goes on until this test lets it (its limit far beyond the
    // guard's minute, so only the test ends the wait).
    const fs::path tools = home_.path() / "tools";
    fs::create_directories(tools);
    const fs::path gate = home_.path() / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const fs::path done = home_.path() / "done";
    writeFile(tools / "zembtask-cli",
              "#!/bin/sh\nread line < '" + gate.string() + "'\n: > '" + done.string() + "'\n");
    ::chmod((tools / "zembtask-cli").c_str(), 0755);
    const auto open = [&] {
        // Blocks until the tool opens its end: an event, not a guess.
        std::ofstream(gate) << "go\n";
    };
    bool opened = false;
    EXPECT_TRUE(returnsWithoutWaiting(
        [&] {
            (void)bus_->execute(Kind::taskRefreshFromFocus, ZembSuiteApp::zembFocus, ZembSuiteApp::zembTask,
                                std::nullopt, std::nullopt, std::nullopt, true, false, {tools.string()}, 600);
        },
        [&] {
            open();
            opened = true;
        }));
    if (!opened)
        open();
    EXPECT_TRUE(waitForFile(done, 30s));
}

// The completion form: each result once, on the thread that finishes the delivery, and
// the same result the future form gives.
TEST_F(ZembSuiteCommandBusOnTheBus, CompletionGetsEachResultOnceWhereTheDeliveryEnds) {
    struct Call {
        ZembSuiteCommandResult result;
        std::thread::id thread;
    };
    struct Calls {
        std::mutex mutex;
        std::vector<Call> list;
    };
    auto calls = std::make_shared<Calls>();
    const auto completion = [calls](ZembSuiteCommandResult result) {
        std::lock_guard lock(calls->mutex);
        calls->list.push_back({std::move(result), std::this_thread::get_id()});
    };
    const auto count = [calls] {
        std::lock_guard lock(calls->mutex);
        return calls->list.size();
    };
    const auto call = [calls](std::size_t index) {
        std::lock_guard lock(calls->mutex);
        return calls->list.at(index);
    };
    const auto main = std::this_thread::get_id();
    const auto execute = [&](Kind::Value kind, std::optional<std::int32_t> pid, std::vector<std::string> extra) {
        bus_->execute(kind, ZembSuiteApp::zembFocus, ZembSuiteApp::zembTask, pid, std::nullopt, std::nullopt, true,
                      true, std::move(extra), 45, completion);
    };

    // Refused at once, before execute returns.
    execute(Kind::taskRefreshFromFocus, 1, {});
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(call(0).result.exitCode, 2);
    EXPECT_EQ(call(0).thread, main);

    // Headless: the tool's result, from the worker.
    const fs::path tools = home_.path() / "tools";
    fs::create_directories(tools);
    writeFile(tools / "zembtask-cli", "#!/bin/sh\necho \"{\\\"summary\\\":\\\"$*\\\"}\"\n");
    ::chmod((tools / "zembtask-cli").c_str(), 0755);
    execute(Kind::taskRefreshFromFocus, std::nullopt, {tools.string()});
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return count() == 2; }, 120s));
    EXPECT_NE(call(1).thread, main);
    EXPECT_EQ(call(1).result, run(Kind::taskRefreshFromFocus, std::nullopt, true, true, {tools.string()}));
    EXPECT_EQ(call(1).result.summary, "status --json");

    // A window kind: on the main thread, once its loop runs.
    ZembTestRunningApplication running("ruv.idazezodu.zembtask");
    execute(Kind::taskOpenMiniCompanion, std::nullopt, {});
    EXPECT_EQ(count(), 2u);
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return count() == 3; }, 30s));
    EXPECT_EQ(call(2).thread, main);
    EXPECT_EQ(call(2).result.summary, "Dispatched taskOpenMiniCompanion to ZembTask.");
    EXPECT_TRUE(waitForWakeUps(1));
    EXPECT_EQ(count(), 3u);
}

// send(): the fire-and-forget delivery, row by row. The target is zembTask; the kind
// belongs to zembFocus, whose tool runs it, so the two tools can be told apart.
TEST_F(ZembSuiteCommandBusOnTheBus, SendHandsOverOrStartsOnlyWhatCanBeDone) {
    struct Case {
        std::string name;
        Kind::Value kind;
        std::optional<std::int32_t> pid;
        bool targetTool;   // zembtask-cli installed
        bool kindTool;     // zembfocus-cli installed, leaving a marker when it runs
        bool running;
        bool sent;
        bool mailboxWritten;
        bool toolRuns;
    };
    const std::vector<Case> cases = {
        {"both tools: the kind's tool runs", Kind::focusSyncProjectRules, std::nullopt, true, true, true, true,
         false, true},
        {"only the kind's tool, target not running", Kind::focusSyncProjectRules, std::nullopt, false, true, false,
         false, false, false},
        {"only the kind's tool, target running: its mailbox", Kind::focusSyncProjectRules, std::nullopt, false,
         true, true, true, true, false},
        {"only the target's tool: nothing would run", Kind::focusSyncProjectRules, std::nullopt, true, false,
         false, false, false, false},
        {"no tool, target running", Kind::focusSyncProjectRules, std::nullopt, false, false, true, true, true,
         false},
        {"no tool, target not running", Kind::focusSyncProjectRules, std::nullopt, false, false, false, false,
         false, false},
        {"invalid pid", Kind::focusSyncProjectRules, 1, true, true, true, false, false, false},
        {"window kind, target running", Kind::taskOpenToday, std::nullopt, false, false, true, true, true, false},
        {"window kind, not running nor installed", Kind::taskOpenToday, std::nullopt, false, false, false, false,
         false, false},
    };
    const fs::path bin = home_.path() / ".local/bin";
    const fs::path ran = home_.path() / "ran";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bin);
        fs::remove_all(bus_->commandsDirectory());
        fs::remove(ran);
        fs::create_directories(bin);
        if (c.targetTool) {
            writeFile(bin / "zembtask-cli", "#!/bin/sh\nexit 0\n");
            ::chmod((bin / "zembtask-cli").c_str(), 0755);
        }
        if (c.kindTool) {
            writeFile(bin / "zembfocus-cli", "#!/bin/sh\necho \"$*\" > '" + ran.string() + ".tmp'\n/bin/mv '" +
                                                 ran.string() + ".tmp' '" + ran.string() + "'\n");
            ::chmod((bin / "zembfocus-cli").c_str(), 0755);
        }
        std::optional<ZembTestRunningApplication> running;
        if (c.running)
            running.emplace("ruv.idazezodu.zembtask");
        const std::size_t wakeUpsBefore = wakeUpsSoFar();
        EXPECT_EQ(bus_->send(c.kind, ZembSuiteApp::zembTask, ZembSuiteApp::zembTask, c.pid, std::nullopt,
                             std::nullopt, false, false),
                  c.sent);
        const auto waiting =
            bus_->peekPendingCommand(ZembSuiteApp::zembTask, std::chrono::system_clock::now(), 25);
        EXPECT_EQ(waiting.has_value(), c.mailboxWritten);
        if (waiting) {
            EXPECT_EQ(waiting->kind, c.kind);
        }
        EXPECT_EQ(wakeUpsSoFar() - wakeUpsBefore, c.mailboxWritten ? 1u : 0u);
        if (c.toolRuns) {
            ASSERT_TRUE(waitForFile(ran, 30s));
            EXPECT_EQ(contentsOf(ran), "sync-rules --json\n");
        } else {
            EXPECT_FALSE(fs::exists(ran));
        }
    }
}

TEST_F(ZembSuiteCommandBusOnTheBus, DataChangedGivesOneCallPerPostSeenOnTheBus) {
    ::setenv("PATH", savedPath_.c_str(), 1);  // nothing here runs a tool of the suite
    if (!zembTestHasProgram("dbus-monitor"))
        GTEST_SKIP() << "dbus-monitor is missing";
    // Watches what goes over the bus, apart from what our own observer makes of it.
    ZembTestNoticeMonitor monitor(privateBus().address(),
                                  ZembSuiteCLIBridge::dataChangedNotificationName(ZembSuiteApp::zembTask));
    auto& center = ZembDistributedNotificationCenter::defaultCenter();
    int calls = 0;
    const auto token = ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp::zembTask, [&] { ++calls; });
    int others = 0;
    const auto otherToken = ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp::zembDNS, [&] { ++others; });
    constexpr int posts = 5;
    for (int i = 0; i < posts; ++i)
        ZembSuiteCLIBridge::postDataChanged(ZembSuiteApp::zembTask);
    // A later notice on another name marks the point by which every call ours give is in.
    ZembSuiteCLIBridge::postDataChanged(ZembSuiteApp::zembDNS);
    EXPECT_EQ(monitor.countUntilMarker(60s), posts);
    ASSERT_TRUE(ZembRunLoop::main().runUntil([&] { return others >= 1; }, 30s));
    EXPECT_EQ(calls, posts);
    EXPECT_EQ(others, 1);
    center.removeObserver(token);
    center.removeObserver(otherToken);
}

TEST(ZembSuiteCommandBus, WakeUpsCountUnlessFromAnotherUser) {
    struct Case {
        std::string name;
        std::optional<uid_t> sender;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"same user", ::geteuid(), true},
        {"another user", ::geteuid() + 1, false},
        {"root for a user", ::geteuid() == 0 ? 1000 : 0, false},
        // Gone before the bus could be asked: the mailbox's own checks still apply.
        {"sender that has left", std::nullopt, true},
    };
    for (const auto& c : cases) {
        ZembDistributedNotification notification{"ruv.idazezodu.suite.command.zembdns", "", nullptr,
                                                 c.sender};
        EXPECT_EQ(ZembSuiteCommandBus::isFromSameUser(notification), c.accepted) << c.name;
    }
    EXPECT_EQ(ZembSuiteCommandBus::notificationName(ZembSuiteApp::zembDNS),
              "ruv.idazezodu.suite.command.zembdns");
}
