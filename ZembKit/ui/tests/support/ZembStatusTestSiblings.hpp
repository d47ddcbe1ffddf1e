#pragma once

// The status widgets' tests: siblings of the suite staged in the program's temporary home
// (desktop entries whose program records its start, tools in ~/.local/bin that record their
// arguments), one private session bus for the program, and feedback messages collected.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestNoticeMonitor.hpp"
#include "ZembKit/core/tests/support/ZembTestRunningApplication.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"
#include "ZembKit/ui/Status/ZembStatusCommands.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

namespace zembStatusTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One private bus for the program: the default notification center keeps its first
// connection. (The program also runs in one temporary home: the shared command bus fixes
// its mailbox folder on first use.)
inline ZembTestSessionBus& privateBus() {
    static ZembTestSessionBus bus;
    return bus;
}

constexpr ZembSuiteApp::Value siblings[] = {ZembSuiteApp::vidoREV, ZembSuiteApp::zembKill, ZembSuiteApp::zembPulse};

// Messages handed to a feedback action; shared, so a message may arrive after the widget is gone.
using Messages = std::shared_ptr<std::vector<std::string>>;

inline ZembStatusFeedback recorder(const Messages& messages) {
    return [messages](std::string message) { messages->push_back(std::move(message)); };
}

// Sends a method call of our own to a running stand-in after whatever the code under test
// sent it: each connection's messages reach it in order, and this one is opened only afterwards.
inline void sendMarkerCall(const std::string& busName) {
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_open_user(&bus), 0);
    sd_bus_message* call = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(bus, &call, busName.c_str(),
                                             ZembApplicationBusName::objectPath(busName).c_str(), "zemb.test",
                                             "Marker"),
              0);
    sd_bus_message_set_expect_reply(call, 0);
    EXPECT_GE(sd_bus_send(bus, call, nullptr), 0);
    sd_bus_flush(bus);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
}

// The members of the calls the stand-in received before a marker sent now.
inline std::vector<std::string> callsBeforeMarker(ZembTestRunningApplication& running, const std::string& busName) {
    sendMarkerCall(busName);
    for (std::size_t count = running.calls().size() + 1;; ++count) {
        if (!running.waitForCalls(count, 20s)) {
            ADD_FAILURE() << "the marker call did not arrive";
            return {};
        }
        if (running.calls().back().member == "Marker")
            break;
    }
    std::vector<std::string> members;
    for (const auto& call : running.calls())
        if (call.member != "Marker")
            members.push_back(call.member);
    return members;
}

class SiblingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!privateBus().problem().empty())
            GTEST_SKIP() << privateBus().problem();
        home_ = fs::path(std::getenv("HOME"));
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Nothing of the machine's own: no tools on PATH, no system desktop entries.
        ::setenv("PATH", (home_ / "nowhere").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (home_ / "nowhere").c_str(), 1);
        for (const fs::path& folder : {home_ / ".local/share/applications", home_ / ".local/bin", home_ / "apps",
                                       home_ / "records", ZembSuiteCommandBus::shared()->commandsDirectory()}) {
            fs::permissions(folder.parent_path(), fs::perms::owner_all, fs::perm_options::add,
                            ignoredError_);
            fs::remove_all(folder);
        }
        fs::create_directories(home_ / "records");
        ZembLanguage::setCurrent(ZembLanguage::en);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
    }

    // A desktop entry whose program records that it was started.
    void install(ZembSuiteApp app) {
        const fs::path program = home_ / "apps" / app.suiteName() / (app.suiteName() + "-gui");
        fs::create_directories(program.parent_path());
        writeFile(program, "#!/bin/sh\n: > '" + started(app).string() + "'\n");
        ::chmod(program.c_str(), 0755);
        fs::create_directories(home_ / ".local/share/applications");
        writeFile(home_ / ".local/share/applications" / (app.bundleIdentifier() + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + app.id() + "\nExec=" + program.string() + " %U\n");
    }
    fs::path started(ZembSuiteApp app) const { return home_ / "records" / ("started-" + app.suiteName()); }

    // The sibling's tool in ~/.local/bin: records its arguments, then runs `body`.
    void tool(ZembSuiteApp app, const std::string& body) {
        const fs::path path = home_ / ".local/bin" / (app.suiteName() + "-cli");
        fs::create_directories(path.parent_path());
        writeFile(path, "#!/bin/sh\necho \"$*\" >> '" + runs(app).string() + "'\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }
    fs::path runs(ZembSuiteApp app) const { return home_ / "records" / ("runs-" + app.suiteName()); }

    fs::path mailbox(ZembSuiteApp app) const { return ZembSuiteCommandBus::shared()->mailboxFile(app); }

    // dbus-monitor on the private bus watching the target's wake-up notices; it is found on
    // the PATH the test started with.
    std::unique_ptr<ZembTestNoticeMonitor> noticeMonitor(ZembSuiteApp target) {
        const std::string testPath = std::getenv("PATH");
        ::setenv("PATH", savedPath_.c_str(), 1);
        auto monitor = std::make_unique<ZembTestNoticeMonitor>(privateBus().address(),
                                                               ZembSuiteCommandBus::notificationName(target));
        ::setenv("PATH", testPath.c_str(), 1);
        return monitor;
    }

    bool waitForMessages(std::size_t count) {
        return zembWaitUntil([&] { return messages_->size() >= count; });
    }

    fs::path home_;
    std::string savedPath_;
    std::error_code ignoredError_;
    Messages messages_ = std::make_shared<std::vector<std::string>>();
};


}  // namespace zembStatusTest
