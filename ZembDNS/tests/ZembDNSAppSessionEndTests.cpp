// The built zembdns-app at the end of a desktop session: the X server, the session bus and
// the program are ended together, as a logout does. It must end by itself, without a
// signal, having written the change it still held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ZembDNS/tests/support/AppOnItsOwnDesktop.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/SiblingShieldOff.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembDNSAppSessionEndTests {

namespace {

constexpr auto generous = std::chrono::seconds(60);

// The writers' lock of config.json, held by this process until released.
class HeldConfigLock {
public:
    explicit HeldConfigLock(const std::filesystem::path& lockFile)
        : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldConfigLock() { release(); }
    HeldConfigLock(const HeldConfigLock&) = delete;
    HeldConfigLock& operator=(const HeldConfigLock&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Settings with the shield on and the studio open, in a fresh home's config.json.
void writeShieldOnConfig(const ViewModelTestHarness& harness) {
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = false;
    config.startInMenuBarOnly = false;
    config.shieldEnabled = true;
    harness.writeConfig(config);
}

}  // namespace

// Each way a session ends: the logout (display, bus and a SIGTERM at once), the display
// alone, and the hang-up of the session.
TEST(ZembDNSAppSessionEnd, TheHeldChangeIsWrittenAndTheProgramEndsWithoutASignal) {
    if (!zembTestHasProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const struct {
        const char* what;
        bool display;
        bool bus;
        int signalNumber;  // 0: none
    } endings[] = {
        {"display, bus and SIGTERM together", true, true, SIGTERM},
        {"the display alone", true, false, 0},
        {"SIGHUP", false, false, SIGHUP},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        ViewModelTestHarness harness;  // fresh home
        ZembDNSConfig config = harness.configOnFreePort();
        config.autoSwitchWiFiProfiles = false;
        config.startInMenuBarOnly = false;  // the studio is open when the session ends
        config.shieldEnabled = true;
        harness.writeConfig(config);

        // The program's own display and bus, to be ended under it.
        AppOnItsOwnDesktop desktop(std::filesystem::path(std::getenv("HOME")) / "run");
        ASSERT_EQ(desktop.problem(), "");

        // Another program's hold on the lock keeps the change from being written meanwhile.
        HeldConfigLock lock(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(lock.held());

        QProcess program;
        zembTestEndWithTest(program);
        program.setProcessEnvironment(desktop.environment());
        // A hang-up at its default, as a desktop session starts the program: one ignored by
        // whoever runs the tests (nohup) stays ignored by the program.
        program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
        program.start(ZEMB_APP_PATH, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const auto logs = [&](const std::string& text) {
            return runEventsUntil(
                [&] {
                    return appProgramLog(harness).find(text) != std::string::npos ||
                           program.state() == QProcess::NotRunning;
                },
                generous);
        };
        // The change: a sibling's command turns the shield off.
        ASSERT_TRUE(logs(" launched (") && program.state() == QProcess::Running)
            << "not launched: " << program.readAllStandardError().toStdString() << appProgramLog(harness);
        ASSERT_EQ(handShieldOffFromASibling(desktop.environment()), "");
        const bool changed = logs("DNS Shield paused");
        ASSERT_TRUE(changed && program.state() == QProcess::Running)
            << "the command was not taken: " << program.readAllStandardError().toStdString() << appProgramLog(harness);
        ASSERT_TRUE(harness.readConfig().shieldEnabled) << "the change is still waiting";

        // The end, all at once; then the lock is free.
        if (ending.display)
            ::kill(desktop.displayPid(), SIGTERM);
        if (ending.bus)
            ::kill(desktop.busPid(), SIGTERM);
        if (ending.signalNumber)
            ::kill(static_cast<pid_t>(program.processId()), ending.signalNumber);
        lock.release();
        ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal:\n" << errors;
        EXPECT_EQ(program.exitCode(), 0) << errors;
        EXPECT_FALSE(harness.readConfig().shieldEnabled) << "the change was lost:\n" << errors;
        EXPECT_NE(appProgramLog(harness).find("ZembDNS terminated cleanly"), std::string::npos) << "not as Quit does";
    }
}

// A SIGTERM while another program holds the lock past the program's end: nobody can be
// asked, so the waiting change is kept beside config.json, the log says where, and the next
// start offers it, leaving both files as they are until the user chooses.
TEST(ZembDNSAppSessionEnd, ASIGTERMUnderAHoldThatOutlastsTheProgramKeepsTheChangeAside) {
    if (!zembTestHasProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    ViewModelTestHarness harness;
    writeShieldOnConfig(harness);
    AppOnItsOwnDesktop desktop(harness.dataFolder().parent_path() / "runtime");
    ASSERT_EQ(desktop.problem(), "");
    const QProcessEnvironment environment = desktop.environment();
    const std::filesystem::path setAside = harness.dataFolder() / "config.json.unsaved";
    // Runs the program until its log says `awaited`; once it has launched, a sibling's
    // command turns the shield off when `shieldOff` says so.
    const auto run = [&](QProcess& program, const std::string& awaited, bool shieldOff) {
        program.setProcessEnvironment(environment);
        zembTestEndWithTest(program);
        program.start(ZEMB_APP_PATH, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const auto logs = [&](const std::string& text) {
            const bool seen = runEventsUntil(
                [&] {
                    return appProgramLog(harness).find(text) != std::string::npos ||
                           program.state() == QProcess::NotRunning;
                },
                generous);
            return testing::AssertionResult(seen && program.state() == QProcess::Running)
                   << "not seen: " << text << "\n"
                   << program.readAllStandardError().toStdString() << appProgramLog(harness);
        };
        if (shieldOff) {
            ASSERT_TRUE(logs(" launched ("));
            ASSERT_EQ(handShieldOffFromASibling(environment), "");
        }
        ASSERT_TRUE(logs(awaited));
    };
    const auto endBySIGTERM = [&](QProcess& program) {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    };

    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(holder.held());
        QProcess program;
        run(program, "DNS Shield paused", true);
        endBySIGTERM(program);
        EXPECT_TRUE(harness.readConfig().shieldEnabled) << "the holder still holds config.json";
    }
    ASSERT_TRUE(std::filesystem::exists(setAside)) << "the change was lost:\n" << appProgramLog(harness);
    const nlohmann::json kept = nlohmann::json::parse(contentsOf(setAside));
    EXPECT_EQ(kept.at("changed").at("shieldEnabled"), false) << kept.dump();
    EXPECT_EQ(kept.at("base").at("shieldEnabled"), true) << kept.dump();
    EXPECT_NE(appProgramLog(harness).find("they are kept in " + setAside.string()), std::string::npos)
        << "the log says where:\n" << appProgramLog(harness);

    // The next start offers them and changes nothing by itself.
    const std::string setAsideBefore = contentsOf(setAside);
    const ZembDNSConfig configBefore = harness.readConfig();
    QProcess again;
    run(again, "Changes not saved when ZembDNS last ended are kept in config.json.unsaved", false);
    endBySIGTERM(again);
    EXPECT_EQ(contentsOf(setAside), setAsideBefore);
    EXPECT_EQ(harness.readConfig(), configBefore);
}

// A SIGTERM after a change that could not be saved: config.json's folder read-only or its
// file system full (in a mount namespace of the program's own), or its lock file unusable
// while the folder still takes files. Nobody can be asked: the end keeps the change aside
// where the folder takes the file, and the log names the change and what became of it, on
// standard error too when the log's own file cannot be written there.
TEST(ZembDNSAppSessionEnd, ASIGTERMAfterAFailedSaveLogsTheChangeAndKeepsItAsideWhereItCan) {
    if (!zembTestHasProgram("Xvfb") || !zembTestHasProgram("unshare"))
        GTEST_SKIP() << "Xvfb or unshare is not installed";
    const std::vector<std::string> namespaceOfItsOwn =
        ::geteuid() == 0 ? std::vector<std::string>{"-m"} : std::vector<std::string>{"-r", "-m"};
    {
        std::vector<std::string> probe = {"unshare"};
        probe.insert(probe.end(), namespaceOfItsOwn.begin(), namespaceOfItsOwn.end());
        probe.push_back("true");
        if (zembTestRun(probe).exitCode != 0)
            GTEST_SKIP() << "this machine makes no mount namespace for the program";
    }
    const struct {
        const char* what;
        const char* mounts;  // run before the program, with $0 the data folder and $1 a copy of it
        bool keptAside;
        const char* why;  // the system's reason the set-aside gives
    } cases[] = {
        {"a read-only folder", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\"", false,
         "Read-only file system"},
        {"a full file system",
         "mount -t tmpfs -o size=2m,mode=0700 tmpfs \"$0\" && cp -a \"$1/.\" \"$0/\" && "
         "{ cat /dev/zero >\"$0/filler\" 2>/dev/null; true; }",
         false, "No space left on device"},
        {"an unusable lock file", "rm -f \"$0/config.json.lock\" && mkdir \"$0/config.json.lock\"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewModelTestHarness harness;
        writeShieldOnConfig(harness);
        const std::filesystem::path data = harness.dataFolder();
        const std::filesystem::path seed = data.parent_path() / "seed";
        std::filesystem::copy(data, seed, std::filesystem::copy_options::recursive);
        AppOnItsOwnDesktop desktop(data.parent_path() / "runtime");
        ASSERT_EQ(desktop.problem(), "");

        QProcess program;
        program.setProcessEnvironment(desktop.environment());
        zembTestEndWithTest(program);
        QStringList arguments;
        for (const std::string& argument : namespaceOfItsOwn)
            arguments << QString::fromStdString(argument);
        arguments << "sh" << "-c" << QString(c.mounts) + " && exec \"$2\"" << QString::fromStdString(data.string())
                  << QString::fromStdString(seed.string()) << ZEMB_APP_PATH;
        program.start("unshare", arguments);
        ASSERT_TRUE(program.waitForStarted(30000));
        std::string errors;
        const auto logged = [&](const std::string& text) {
            errors += program.readAllStandardError().toStdString();
            return errors.find(text) != std::string::npos || appProgramLog(harness).find(text) != std::string::npos;
        };
        // The change: a sibling's command turns the shield off.
        const auto launched = runEventsUntil(
            [&] { return logged(" launched (") || program.state() == QProcess::NotRunning; }, generous);
        ASSERT_TRUE(launched && program.state() == QProcess::Running)
            << "not launched: " << errors << appProgramLog(harness);
        ASSERT_EQ(handShieldOffFromASibling(desktop.environment()), "");
        const bool changed = runEventsUntil(
            [&] { return logged("DNS Shield paused") || program.state() == QProcess::NotRunning; }, generous);
        ASSERT_TRUE(changed && program.state() == QProcess::Running)
            << "the command was not taken: " << errors << appProgramLog(harness);
        ASSERT_TRUE(logged("Could not save ")) << errors << appProgramLog(harness);

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << errors;
        const std::string unsaved = (data / "config.json.unsaved").string();
        if (c.keptAside) {
            EXPECT_TRUE(logged("they are kept in " + unsaved + " and offered at the next start: Shield off"))
                << errors << appProgramLog(harness);
            EXPECT_TRUE(std::filesystem::exists(unsaved));
        } else {
            EXPECT_TRUE(logged(std::string("nor kept in ") + unsaved + " (" + c.why + "); lost: Shield off"))
                << errors << appProgramLog(harness);
            EXPECT_FALSE(std::filesystem::exists(unsaved));
        }
        EXPECT_TRUE(harness.readConfig().shieldEnabled) << "config.json took no change";
        EXPECT_TRUE(logged("ZembDNS terminated cleanly")) << errors;
    }
}

}  // namespace ZembDNSAppSessionEndTests
