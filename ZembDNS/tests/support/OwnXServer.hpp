#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Window activation, focus and a tray need a real X server: a private Xvfb for the test
// program, started once before the QApplication. Its display number comes back on a pipe.
inline void useOwnXServer() {
    static const bool started = [] {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string display;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        ::close(fds[0]);
        if (display.empty())
            return false;
        static const pid_t server = child;
        std::atexit([] { ::kill(server, SIGTERM); });
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }();
    ASSERT_TRUE(started) << "Xvfb did not start";
}
