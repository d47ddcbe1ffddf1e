// The built zembdns-app launched again while the one before it is still ending: another
// program holds the configuration's lock, so the first one's end waits for it after its
// windows and its listener are gone. The second launch must not take the ending program for
// a running one: it waits for that end and then serves the default port 5354 itself. Binds
// 5354, so ctest runs it in a network namespace of its own.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>

#include "ZembDNS/tests/support/AppOnItsOwnDesktop.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/SiblingShieldOff.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembDNSAppRelaunchTests {

namespace {

constexpr auto generous = std::chrono::seconds(60);

std::string run(const QString& program, const QStringList& arguments) {
    QProcess process;
    zembTestEndWithTest(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAll().toStdString();
}

// The process that listens on 127.0.0.1:5354 over both UDP and TCP, as `ss` names it.
bool listensOn5354(qint64 pid) {
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    for (const char* kind : {"-ulnpH", "-tlnpH"}) {
        const std::string sockets = run("ss", {kind, "sport = :5354"});
        if (sockets.find("127.0.0.1:5354") == std::string::npos || sockets.find(owner) == std::string::npos)
            return false;
    }
    return true;
}

bool nothingListensOn5354() {
    return run("ss", {"-ulnH", "sport = :5354"}).find("127.0.0.1:5354") == std::string::npos &&
           run("ss", {"-tlnH", "sport = :5354"}).find("127.0.0.1:5354") == std::string::npos;
}

}  // namespace

TEST(ZembDNSAppRelaunch, ALaunchDuringAnEndUnderAHoldWaitsForItAndThenServesTheDefaultPort) {
    const struct {
        const char* what;
        bool changeWaiting;  // the end sets it aside; the second launch offers it
    } cases[] = {
        {"nothing waits to be written", false},
        {"a change waits for the hold", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewModelTestHarness harness;  // fresh home and private session bus
        ZembDNSConfig config;          // the defaults of a new user: port 5354
        config.autoSwitchWiFiProfiles = false;
        config.localRewrites = {DNSRewriteRule::make("relaunch.test", "192.0.2.7")};
        harness.writeConfig(config);
        const std::filesystem::path runtime = harness.dataFolder().parent_path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        const auto launch = [&](QProcess& program) {
            zembTestEndWithTest(program);
            program.setProcessEnvironment(environment);
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(ZEMB_APP_PATH, {});
            return program.waitForStarted(30000);
        };

        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(holder.held());
        QProcess first;
        ASSERT_TRUE(launch(first));
        if (c.changeWaiting) {
            // A sibling's command turns the shield off once the program has launched.
            ASSERT_TRUE(runEventsUntil(
                [&] {
                    return appProgramLog(harness).find(" launched (") != std::string::npos ||
                           first.state() == QProcess::NotRunning;
                },
                generous));
            ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
            ASSERT_EQ(handShieldOffFromASibling(environment), "");
        }
        ASSERT_TRUE(runEventsUntil(
            [&] {
                return (listensOn5354(first.processId()) &&
                        appProgramLog(harness).find(" launched (") != std::string::npos &&
                        (!c.changeWaiting || appProgramLog(harness).find("DNS Shield paused") != std::string::npos)) ||
                       first.state() == QProcess::NotRunning;
            },
            generous));
        ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();

        // The first one ends; its listener goes before it waits for the hold.
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        ASSERT_TRUE(runEventsUntil([&] { return nothingListensOn5354() || first.state() == QProcess::NotRunning; },
                                   generous));
        ASSERT_EQ(first.state(), QProcess::Running) << "ended before the second launch; the hold kept nothing";

        QProcess second;
        ASSERT_TRUE(launch(second));
        ASSERT_TRUE(first.waitForFinished(60000)) << "the first one kept running";
        EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
        EXPECT_TRUE(runEventsUntil(
            [&] { return listensOn5354(second.processId()) || second.state() == QProcess::NotRunning; }, generous));
        ASSERT_EQ(second.state(), QProcess::Running)
            << "exit " << second.exitCode() << ": " << second.readAll().toStdString();
        EXPECT_TRUE(listensOn5354(second.processId()));
        EXPECT_EQ(run("dig", {"@127.0.0.1", "-p", "5354", "relaunch.test", "+short", "+time=5", "+tries=3"}),
                  "192.0.2.7\n");
        if (c.changeWaiting)
            EXPECT_TRUE(runEventsUntil(
                [&] {
                    return appProgramLog(harness).find(
                               "Changes not saved when ZembDNS last ended are kept in config.json.unsaved") !=
                           std::string::npos;
                },
                generous))
                << "the second one started before the first one's end had set the change aside:\n"
                << appProgramLog(harness);

        ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    }
}

}  // namespace ZembDNSAppRelaunchTests
