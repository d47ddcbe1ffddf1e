/*
 * Starts programs with posix_spawnp and their output on a pipe, in two ways: an object keeps the
 * child running and reads it line by line, while run reads everything and waits for the end. Both
 * start in spawn; waitFor reaps with a blocking wait, hasExited without one. pid_ goes to -1 once
 * the child is reaped, output_ once the pipe is closed.
 */
#include "TestSubprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Both are the caller's to release: the process to reap, the descriptor to close.
struct Spawned {
    pid_t pid;
    int output;
};

Spawned spawn(const std::vector<std::string>& argv, bool captureErrors) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (captureErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    int status = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    // The parent's writing end is closed right after this, or reads would not see the end of
    // output once the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (status != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(status));
    }
    return {pid, pipeEnds[0]};
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TestSubprocess::TestSubprocess(const std::vector<std::string>& argv) {
    Spawned spawned = spawn(argv, false);
    pid_ = spawned.pid;
    output_ = spawned.output;
}

TestSubprocess::~TestSubprocess() {
    terminate();
}

std::optional<std::string> TestSubprocess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered text comes first, so a line already read is returned even with a timeout of 0.
        // When "a", a line feed and "b" are buffered, the call returns "a" and keeps "b" for the
        // next.
        std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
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
        // A last line without a line feed is not returned; it stays in buffered_.
        if (count <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

void TestSubprocess::terminate() {
    // A second call, such as the destructor's after an explicit one, finds both members at -1 and
    // does nothing.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitFor(pid_);
        pid_ = -1;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

bool TestSubprocess::hasExited() {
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

TestSubprocess::Result TestSubprocess::run(const std::vector<std::string>& argv) {
    Spawned spawned = spawn(argv, true);
    Result result;
    char chunk[4096];
    ssize_t count = 0;
    // Read to the end before waiting: a child that fills the pipe blocks until somebody reads, and
    // would not exit.
    while ((count = ::read(spawned.output, chunk, sizeof chunk)) != 0) {
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        result.output.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(spawned.output);
    result.exitCode = waitFor(spawned.pid);
    return result;
}
