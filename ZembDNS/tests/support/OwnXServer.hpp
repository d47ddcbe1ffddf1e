#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

// Window activation, focus and a tray need a real X server: a private Xvfb for the test
// program, started once before the QApplication and ended with the program. Its display
// number comes back on its standard output.
inline void useOwnXServer() {
    static std::unique_ptr<ZembTestDaemon> server;
    static const bool started = [] {
        try {
            server = std::make_unique<ZembTestDaemon>(std::vector<std::string>{
                "Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"});
        } catch (const std::exception&) {
            return false;
        }
        const std::optional<std::string> display = server->readLine(std::chrono::minutes(5));
        if (!display || display->empty())
            return false;
        ::setenv("DISPLAY", (":" + *display).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }();
    ASSERT_TRUE(started) << "Xvfb did not start";
}
