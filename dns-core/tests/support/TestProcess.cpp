/*
 * Spawns a program with one pipe on its standard input and one on its standard output, writes the
 * input, closes that pipe, reads to the end of the output and then reaps the child. Closing before
 * reading lets a child that reads to the end of its input go on to write.
 */
#include "dns-core/tests/support/TestProcess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace {

// Takes its reason from errno, so nothing that changes errno may come between the failing call and
// this.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TestProcessResult runTestProcess(const std::vector<std::string>& arguments, const std::string& input) {
    // A child that exits early must not kill the test with SIGPIPE while input is written.
    std::signal(SIGPIPE, SIG_IGN);
    int inputPipe[2];
    int outputPipe[2];
    if (pipe2(inputPipe, O_CLOEXEC) != 0)
        fail("pipe");
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        fail("pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps those while the pipes' own
    // descriptors vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inputPipe[0]);
    // With the parent's copy of the writing end open, read would wait forever for the end of the
    // output.
    close(outputPipe[1]);
    if (spawned != 0) {
        close(inputPipe[1]);
        close(outputPipe[0]);
        // posix_spawn returns its error number and need not set errno, which fail reads.
        errno = spawned;
        fail("posix_spawn");
    }

    // The helper reads all of its input before it writes, so writing first cannot deadlock.
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t count = write(inputPipe[1], input.data() + written, input.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A child that stopped reading gives EPIPE here; its output and exit code are still
        // collected.
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    close(inputPipe[1]);

    TestProcessResult result;
    char buffer[65536];
    while (true) {
        const ssize_t count = read(outputPipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(outputPipe[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            fail("waitpid");
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}
