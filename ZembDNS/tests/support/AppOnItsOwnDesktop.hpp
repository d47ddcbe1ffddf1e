#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

// The built zembdns-app as a desktop session runs it: a private Xvfb and session bus, which
// a test may end under the program as a logout does, and a runtime folder of its own, since
// a program another test runs meanwhile holds the shared folder's single-instance lock.
class AppOnItsOwnDesktop {
public:
    explicit AppOnItsOwnDesktop(std::filesystem::path runtime)
        : display_({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}),
          runtime_(std::move(runtime)) {
        displayNumber_ = display_.readLine(std::chrono::seconds(60)).value_or("");
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    }

    // Empty when the display and the bus are up.
    std::string problem() const {
        if (displayNumber_.empty())
            return "Xvfb did not start";
        return bus_.problem();
    }
    pid_t displayPid() const { return display_.pid(); }
    pid_t busPid() const { return bus_.pid(); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(":" + displayNumber_));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_.address()));
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        return environment;
    }

private:
    ZembTestDaemon display_;
    std::string displayNumber_;
    ZembTestSessionBus bus_;
    std::filesystem::path runtime_;
};

// The program's log, all its files together.
inline std::string appProgramLog(const ViewModelTestHarness& harness) {
    std::string log;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(harness.dataFolder() / "logs", error))
        if (entry.path().extension() == ".log") {
            std::ifstream in(entry.path(), std::ios::binary);
            log.append(std::istreambuf_iterator<char>(in), {});
        }
    return log;
}
