// The built zembdns-app without a display and without a runtime folder, as `scripts/run.sh`
// starts it over a bare ssh login: it serves, stops on SIGTERM and says nothing of Qt's;
// the private runtime folder it makes for itself; and the preferences of an earlier build
// it takes over at start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <fstream>
#include <iterator>

#include "ZembDNS/App/VEZIzarevWindowController.hpp"
#include "ZembDNS/App/ZembDNSRuntimeFolder.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

namespace fs = std::filesystem;

namespace {

constexpr auto generous = std::chrono::seconds(60);

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool listeningOn(std::uint16_t port) {
    QProcess ss;
    zembTestEndWithTest(ss);
    ss.start("ss", {"-ulnH", QStringLiteral("sport = :%1").arg(port)});
    ss.waitForFinished(30000);
    return ss.readAllStandardOutput().contains(QByteArray("127.0.0.1:") + QByteArray::number(port));
}

// Starts the built program without a display or runtime folder, as a bare ssh login
// does, and waits until it serves on the config's port and has shown the studio.
::testing::AssertionResult launch(QProcess& program, const ViewModelTestHarness& harness, std::uint16_t port) {
    const fs::path temporary = fs::path(::getenv("HOME")) / "tmp";
    fs::create_directories(temporary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
    program.setProcessEnvironment(environment);
    program.start(ZEMB_APP_PATH, {});
    if (!program.waitForStarted(30000))
        return ::testing::AssertionFailure() << "the program did not start";
    if (!runEventsUntil([&] { return listeningOn(port); }, generous))
        return ::testing::AssertionFailure() << "not serving: " << program.readAllStandardError().toStdString();
    // Up until the studio window is built and shown.
    const bool launched = runEventsUntil(
        [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(harness.dataFolder() / "logs", error))
                if (entry.path().extension() == ".log" && readFile(entry.path()).find("launched") != std::string::npos)
                    return true;
            return false;
        },
        generous);
    return launched ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no \"launched\" in the log";
}

::testing::AssertionResult stop(QProcess& program) {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    if (!program.waitForFinished(60000))
        return ::testing::AssertionFailure() << "still running after SIGTERM";
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return ::testing::AssertionFailure() << "ended with " << program.exitCode();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ZembDNSAppQuietStart, WithoutADisplayOrRuntimeFolderItServesAndPrintsNothingOfQts) {
    ViewModelTestHarness harness;  // fresh home and private session bus
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = false;
    config.startInMenuBarOnly = false;  // the studio window too: offscreen, it cannot be raised
    harness.writeConfig(config);

    QProcess program;
    zembTestEndWithTest(program);
    ASSERT_TRUE(launch(program, harness, config.proxyPort));
    const fs::path runtime = fs::path(::getenv("HOME")) / "tmp" / ("runtime-" + std::to_string(::getuid()));
    EXPECT_EQ(modeOf(runtime), 0700u);
    EXPECT_TRUE(fs::exists(runtime / "ruv.idazezodu.zembdns.lock")) << "the lock lives in the runtime folder";

    ASSERT_TRUE(stop(program));
    const std::string errors = program.readAllStandardError().toStdString();
    for (const char* noise : {"XDG_RUNTIME_DIR", "QStandardPaths", "QObject::connect", "systemTrayWindowChanged",
                              "does not support", "QPlatform"})
        EXPECT_EQ(errors.find(noise), std::string::npos) << noise << " in:\n" << errors;
}

TEST(ZembDNSAppEarlierBuild, ItsSavedLanguageAndWindowFrameAreCarriedOverAndItsFileStays) {
    // Earlier builds named their preferences file after the executable.
    ViewModelTestHarness harness;
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = false;
    config.startInMenuBarOnly = false;
    harness.writeConfig(config);
    const fs::path earlier = ZembUserDefaults::fileFor("ruv.idazezodu.zembdns-app");
    const fs::path current = ZembUserDefaults::fileFor("ruv.idazezodu.zembdns");
    const std::string saved = "{\"" + std::string(ZembLanguage::defaultsKey) + "\": \"tr\", \"" +
                              VEZIzarevWindowController::frameAutosaveName + "\": \"40 60 1180 760\"}\n";
    ZembAtomicFile::write(earlier, saved);

    QProcess program;
    zembTestEndWithTest(program);
    ASSERT_TRUE(launch(program, harness, config.proxyPort));
    ASSERT_TRUE(stop(program));
    ZembUserDefaults carried(current);
    EXPECT_EQ(carried.string(ZembLanguage::defaultsKey), "tr");
    // The window took the frame back, and saved it again as it closed.
    EXPECT_EQ(carried.string(VEZIzarevWindowController::frameAutosaveName), "40 60 1180 760");
    EXPECT_EQ(readFile(earlier), saved) << "the earlier file stays as it was";
}

TEST(ZembDNSAppQuietStart, TheRuntimeFolderIsOursAndPrivateOrNone) {
    ViewModelTestHarness harness;
    const fs::path temporary = fs::path(::getenv("HOME")) / "shared-tmp";
    const fs::path folder = temporary / ("runtime-" + std::to_string(::getuid()));
    const fs::path elsewhere = fs::path(::getenv("HOME")) / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool usable;
    };
    const Case cases[] = {
        {"missing: made", [] {}, true},
        {"ours, open to others: narrowed",
         [&] {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0755));
         },
         true},
        {"a link to a folder of ours: refused",
         [&] {
             fs::create_directories(elsewhere);
             fs::permissions(elsewhere, fs::perms(0700));
             fs::create_directory_symlink(elsewhere, folder);
         },
         false},
        {"a file: refused", [&] { std::ofstream(folder) << "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temporary);
        fs::create_directories(temporary);
        c.arrange();
        const auto made = ZembDNSRuntimeFolder::ensure(temporary, ::getuid());
        EXPECT_EQ(made.has_value(), c.usable);
        if (c.usable) {
            EXPECT_EQ(*made, folder);
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
    // The link's target kept its own mode: nothing followed it.
    EXPECT_EQ(modeOf(elsewhere), 0700u);
}
