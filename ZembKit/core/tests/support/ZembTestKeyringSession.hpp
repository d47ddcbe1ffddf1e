#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

// A private session bus with an unlocked gnome-keyring on it, for this test process
// alone: ctest runs the cases in parallel, and the Secret Service is one name per bus.
// The bus has no activatable services, so nothing else starts behind the test's back.
// One per process (shared()): the kit's keyring connection stays with the first bus it met.
class ZembTestKeyringSession {
public:
    static ZembTestKeyringSession& shared() {
        static ZembTestKeyringSession session;
        return session;
    }

    ZembTestKeyringSession() : folder_("zemb-keyring") {
        for (const char* program : {"dbus-daemon", "gnome-keyring-daemon", "dbus-send", "secret-tool"}) {
            if (!zembTestHasProgram(program)) {
                problem_ = std::string(program) + " is not installed";
                return;
            }
        }
        const std::string root = folder_.path();
        std::filesystem::create_directories(root + "/run");
        std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
        std::ofstream(root + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC "
               "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << root
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";
        bus_ = std::make_unique<ZembTestDaemon>(std::vector<std::string>{
            "dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + root + "/bus.conf"});
        auto address = bus_->readLine(std::chrono::seconds(10));
        if (!address || address->empty()) {
            problem_ = "the private session bus did not start";
            return;
        }
        address_ = *address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // gnome-keyring 42 ignores an empty password on --unlock and asks a prompter for
        // one, which has no display here; a throwaway password creates the login
        // keyring unlocked.
        keyring_ = std::make_unique<ZembTestDaemon>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                     "--components=secrets"},
            std::map<std::string, std::string>{{"HOME", root},
                                               {"XDG_RUNTIME_DIR", root + "/run"},
                                               {"XDG_DATA_HOME", root + "/data"},
                                               {"XDG_CONFIG_HOME", root + "/config"},
                                               {"DBUS_SESSION_BUS_ADDRESS", address_}},
            std::string("zemb-test-keyring"));
        if (!waitForDefaultCollection())
            problem_ = "gnome-keyring-daemon did not offer an unlocked default collection";
    }

    const std::string& problem() const { return problem_; }

    // Runs one program against the private bus.
    static ZembProcessResult run(const std::string& program, const std::vector<std::string>& arguments) {
        return ZembProcessRunner::run("/usr/bin/" + program, arguments);
    }

private:
    bool waitForDefaultCollection() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            auto alias = run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                           "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
            if (alias.exitCode == 0 &&
                alias.stdout.find("/org/freedesktop/secrets/collection/") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    ZembTestFolder folder_;
    std::unique_ptr<ZembTestDaemon> bus_;
    std::unique_ptr<ZembTestDaemon> keyring_;
    std::string address_;
    std::string problem_;
};
