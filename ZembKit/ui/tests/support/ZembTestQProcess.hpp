#pragma once

#include <unistd.h>

#include <QProcess>

#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"

// A program the test runs through QProcess ends with the test program, however that ends
// (ZembTestChildProcess::endWithParent). QProcess forks on the thread that starts it:
// start it on the main thread. Its output stays in QProcess's pipes (not forwarded), so it
// never holds the test's own.
inline void zembTestEndWithTest(QProcess& process) {
    process.setChildProcessModifier(
        [testProgram = ::getpid()] { ZembTestChildProcess::endWithParent(testProgram); });
}
