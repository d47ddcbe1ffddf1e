#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

extern char** environ;

// Whole seconds, as the shared files carry them, so a record read back equals the one written.
inline std::chrono::system_clock::time_point zembWholeSecondsNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// The pid of a process that has already ended and been reaped: a writer that is gone.
inline pid_t zembEndedProcess() {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}
