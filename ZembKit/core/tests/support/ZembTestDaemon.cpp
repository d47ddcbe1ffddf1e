/*
 * Runs helper programs through ZembTestChildProcess::start, either kept alive as a ZembTestDaemon
 * or run to completion by zembTestRun(), and adds a PATH lookup and a self-removing folder. A
 * daemon's state is its process id, the read end of its output pipe and the text read but not yet
 * returned; -1 marks the first two as gone. terminate() and hasExited() both clear the process id
 * once the child is reaped, so either may come first and terminate() may be repeated.
 */
#include "ZembTestDaemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"

using ZembTestChildProcess::Errors;

ZembTestDaemon::ZembTestDaemon(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& environment,
                               const std::optional<std::string>& standardInput) {
    const ZembTestChildProcess::Started started =
        ZembTestChildProcess::start(argv, environment, standardInput, Errors::relayed);
    pid_ = started.pid;
    output_ = started.output;
}

ZembTestDaemon::~ZembTestDaemon() {
    terminate();
}

std::optional<std::string> ZembTestDaemon::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered text comes first, so one read of "a\nb\nc" serves two calls without polling;
        // "c" stays in buffered_ until its line feed arrives. Lines already received are returned
        // even after the timeout or once the pipe is closed.
        std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        // Recomputed on each turn, so partial lines and interrupted polls use up the same timeout
        // instead of restarting it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd descriptor{output_, POLLIN, 0};
        int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

void ZembTestDaemon::terminate() {
    // Guards kill(): a pid of -1 would address every process the test may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // With WNOHANG, 0 means the child is still running; any other result ends the wait.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

// Leaves output_ open, so readLine() can still fetch what the program wrote before it ended.
bool ZembTestDaemon::hasExited() {
    if (pid_ <= 0)
        return true;
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return false;
    // Reaped (or not ours any more): never signal that id again.
    pid_ = -1;
    return true;
}

ZembTestRunResult zembTestRun(const std::vector<std::string>& argv) {
    const ZembTestChildProcess::Started spawned =
        ZembTestChildProcess::start(argv, {}, std::nullopt, Errors::merged);
    ZembTestRunResult result;
    char chunk[4096];
    ssize_t count = 0;
    // Reads to the end before waiting: a child blocked on a full pipe would never exit. The end
    // comes only when every holder of the write end has closed it, including the child's own
    // children.
    while ((count = ::read(spawned.output, chunk, sizeof chunk)) != 0) {
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        result.output.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(spawned.output);
    int status = 0;
    while (::waitpid(spawned.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with status 3 gives 3; death by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool zembTestHasProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty entries are skipped: "/a::/b" tests only /a and /b.
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

ZembTestFolder::ZembTestFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp needs a writable, null-terminated buffer, since it puts the final name in place of
    // the X's.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = name.data();
}

ZembTestFolder::~ZembTestFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}
