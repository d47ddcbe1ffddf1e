#include "ZembTestDaemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overlay) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overlay)
        merged[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : merged)
        out.push_back(name + "=" + value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

struct Spawned {
    pid_t pid;
    int output;
};

// Starts argv with `environment` laid over ours, its standard output (and standard error
// too with `captureErrors`) into a pipe, `standardInput` written to it and then closed
// (/dev/null without one).
Spawned spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
              const std::optional<std::string>& standardInput, bool captureErrors) {
    int output[2];
    int input[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0 || (standardInput && ::pipe2(input, O_CLOEXEC) != 0))
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (captureErrors)
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    if (standardInput)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = mergedEnvironment(environment);
    auto argumentPointers = pointers(arguments);
    auto variablePointers = pointers(variables);
    pid_t pid = -1;
    int status = ::posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr, argumentPointers.data(),
                                variablePointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (standardInput)
        ::close(input[0]);
    if (status != 0) {
        ::close(output[0]);
        if (standardInput)
            ::close(input[1]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(status));
    }
    if (standardInput) {
        const char* data = standardInput->data();
        std::size_t left = standardInput->size();
        while (left > 0) {
            ssize_t written = ::write(input[1], data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::close(input[1]);
    }
    return {pid, output[0]};
}

}  // namespace

ZembTestDaemon::ZembTestDaemon(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& environment,
                               const std::optional<std::string>& standardInput) {
    Spawned spawned = spawn(argv, environment, standardInput, false);
    pid_ = spawned.pid;
    output_ = spawned.output;
}

ZembTestDaemon::~ZembTestDaemon() {
    terminate();
}

std::optional<std::string> ZembTestDaemon::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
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
        if (count <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

void ZembTestDaemon::terminate() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
    Spawned spawned = spawn(argv, {}, std::nullopt, true);
    ZembTestRunResult result;
    char chunk[4096];
    ssize_t count = 0;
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
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool zembTestHasProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

ZembTestFolder::ZembTestFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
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
