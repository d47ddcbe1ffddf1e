// The built zembdns-app without a display and without a runtime folder, as `scripts/run.sh`
// starts it over a bare ssh login: it serves, stops on SIGTERM and says nothing of Qt's;
// and the private runtime folder it makes for itself.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "ZembDNS/App/ZembDNSRuntimeFolder.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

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
    ss.start("ss", {"-ulnH", QStringLiteral("sport = :%1").arg(port)});
    ss.waitForFinished(30000);
    return ss.readAllStandardOutput().contains(QByteArray("127.0.0.1:") + QByteArray::number(port));
}

}  // namespace

TEST(ZembDNSAppQuietStart, WithoutADisplayOrRuntimeFolderItServesAndPrintsNothingOfQts) {
    ViewModelTestHarness harness;  // fresh home and private session bus
    ZembDNSConfig config = harness.configOnFreePort();
    config.autoSwitchWiFiProfiles = false;
    config.startInMenuBarOnly = false;  // the studio window too: offscreen, it cannot be raised
    harness.writeConfig(config);

    const fs::path temporary = fs::path(::getenv("HOME")) / "tmp";
    fs::create_directories(temporary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(ZEMB_APP_PATH, {});
    ASSERT_TRUE(program.waitForStarted(30000));
    ASSERT_TRUE(runEventsUntil([&] { return listeningOn(config.proxyPort); }, generous))
        << program.readAllStandardError().toStdString();
    // Up until the studio window is built and shown.
    ASSERT_TRUE(runEventsUntil(
        [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(harness.dataFolder() / "logs", error))
                if (entry.path().extension() == ".log" && readFile(entry.path()).find("launched") != std::string::npos)
                    return true;
            return false;
        },
        generous));

    const fs::path runtime = temporary / ("runtime-" + std::to_string(::getuid()));
    EXPECT_EQ(modeOf(runtime), 0700u);
    EXPECT_TRUE(fs::exists(runtime / "ruv.idazezodu.zembdns.lock")) << "the lock lives in the runtime folder";

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string errors = program.readAllStandardError().toStdString();
    for (const char* noise : {"XDG_RUNTIME_DIR", "QStandardPaths", "QObject::connect", "systemTrayWindowChanged",
                              "does not support", "QPlatform"})
        EXPECT_EQ(errors.find(noise), std::string::npos) << noise << " in:\n" << errors;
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
