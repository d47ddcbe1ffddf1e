#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A helper program that a test keeps running (an X server, a bus, a keyring, a DNS
// server): started without a shell, its standard output read through a pipe, ended and
// reaped when the object goes, and killed with the test program however that ends. Its
// standard error is copied to the test's (ZembTestChildProcess).
class ZembTestDaemon {
public:
    // Starts argv[0] (searched in PATH when it holds no "/") with `environment` laid
    // over ours and `standardInput` written to it, then closed (/dev/null without one).
    // Throws std::runtime_error when the program cannot be started.
    explicit ZembTestDaemon(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment = {},
                            const std::optional<std::string>& standardInput = std::nullopt);
    ~ZembTestDaemon();
    ZembTestDaemon(const ZembTestDaemon&) = delete;
    ZembTestDaemon& operator=(const ZembTestDaemon&) = delete;

    // The next line of standard output without its line feed; nothing at the end of the
    // output or when the timeout passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // SIGTERM, SIGKILL when it has not ended within five seconds; then reaps it.
    void terminate();
    // Whether it has ended; an ended program is reaped here.
    bool hasExited();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};

struct ZembTestRunResult {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a program (searched in PATH as above, standard input /dev/null) to its end and
// collects everything it printed. Throws std::runtime_error when it cannot be started.
ZembTestRunResult zembTestRun(const std::vector<std::string>& argv);

// Whether a program of that name is in PATH.
bool zembTestHasProgram(const std::string& name);

// A fresh folder under the temporary directory (mode 0700), removed with its contents
// when the object goes.
class ZembTestFolder {
public:
    explicit ZembTestFolder(const std::string& prefix);
    ~ZembTestFolder();
    ZembTestFolder(const ZembTestFolder&) = delete;
    ZembTestFolder& operator=(const ZembTestFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
