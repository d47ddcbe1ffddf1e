#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A child program for tests: started without a shell, its standard output read through
// a pipe, stopped and reaped when the object goes.
class TestSubprocess {
public:
    struct Result {
        int exitCode = -1;   // -1 when it did not exit normally
        std::string output;  // standard output and standard error together
    };

    // Starts argv[0], searched in PATH when it holds no "/". Standard error stays the
    // test's own. Throws std::runtime_error when the program cannot be started.
    explicit TestSubprocess(const std::vector<std::string>& argv);
    ~TestSubprocess();
    TestSubprocess(const TestSubprocess&) = delete;
    TestSubprocess& operator=(const TestSubprocess&) = delete;

    // The next line of standard output without its line feed; none at end of output or
    // when the timeout passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // SIGTERM, then waits for it to end.
    void terminate();
    // Whether it has ended; an ended child is reaped here.
    bool hasExited();
    pid_t pid() const { return pid_; }

    // Runs a program to its end and collects everything it printed.
    static Result run(const std::vector<std::string>& argv);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};
