#include "ZembKit/core/Process/ZembProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ZembKit/core/Platform/ZembFileDescriptor.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using OutputHandler = std::function<void(const std::string&)>;

// How long output is still awaited after the child has exited. A grandchild that
// inherited the pipes may hold them open long after the child is gone.
constexpr auto drainGrace = std::chrono::milliseconds(250);
// Past the grace period only bytes that are already waiting are taken, and at most this
// many per stream (more than a pipe can hold), so a grandchild that keeps writing cannot
// hold the runner either.
constexpr std::size_t lateReadLimit = std::size_t{1} << 20;
constexpr std::size_t readSize = 65536;

[[noreturn]] void throwErrno(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

// Keeps a pipe end off descriptors 0–2, so the child's file actions never overwrite one
// pipe end while setting up another (a parent started with closed standard streams).
ZembFileDescriptor aboveStandardStreams(int fd) {
    ZembFileDescriptor original(fd);
    if (fd > STDERR_FILENO)
        return original;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        throwErrno(errno, "cannot create pipe");
    return ZembFileDescriptor(moved);
}

struct Pipe {
    ZembFileDescriptor read;
    ZembFileDescriptor write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwErrno(errno, "cannot create pipe");
    Pipe pipe{aboveStandardStreams(fds[0]), aboveStandardStreams(fds[1])};
    // Only our end: the child's end stays blocking, as programs expect.
    int flags = ::fcntl(pipe.read.get(), F_GETFL);
    ::fcntl(pipe.read.get(), F_SETFL, flags | O_NONBLOCK);
    return pipe;
}

class BoundedBuffer {
public:
    explicit BoundedBuffer(bool keepFullStdout) : keepFullStdout_(keepFullStdout) {}

    void appendOut(std::string_view chunk) {
        std::lock_guard guard(lock_);
        out_.append(chunk);
        if (!keepFullStdout_ && out_.size() > ZembProcessRunner::tailLimit)
            out_.erase(0, out_.size() - ZembProcessRunner::tailLimit);
    }

    void appendErr(std::string_view chunk) {
        std::lock_guard guard(lock_);
        err_.append(chunk);
        if (err_.size() > ZembProcessRunner::tailLimit)
            err_.erase(0, err_.size() - ZembProcessRunner::tailLimit);
    }

    std::pair<std::string, std::string> copy() {
        std::lock_guard guard(lock_);
        return {out_, err_};
    }

private:
    std::mutex lock_;
    bool keepFullStdout_;
    std::string out_;
    std::string err_;
};

// One of the two output pipes as the parent reads it.
struct Stream {
    int fd;
    bool isStdout;
    bool open = true;
};

// Reads what the pipe holds now into the buffer. Returns the number of bytes taken;
// closes the stream at end of file or on a read error.
std::size_t take(Stream& stream, BoundedBuffer& buffer, const OutputHandler& onOutput, bool passOn) {
    std::array<char, readSize> bytes;
    ssize_t count = ::read(stream.fd, bytes.data(), bytes.size());
    if (count < 0) {
        if (errno != EINTR && errno != EAGAIN)
            stream.open = false;
        return 0;
    }
    if (count == 0) {
        stream.open = false;
        return 0;
    }
    std::string_view chunk(bytes.data(), static_cast<std::size_t>(count));
    if (stream.isStdout) {
        buffer.appendOut(chunk);
    } else {
        buffer.appendErr(chunk);
    }
    // A chunk cut inside a character stays captured but is not shown live.
    if (passOn && onOutput && ZembUTF8::isValid(chunk)) {
        try {
            onOutput(std::string(chunk));
        } catch (...) {
            // The observer's failure must not end the run or leave the child unreaped.
        }
    }
    return static_cast<std::size_t>(count);
}

// Follows both pipes on a background thread while the child runs, passing every chunk
// on, until stopped at the child's exit; what is still unread then is left for the drain.
class OutputFollower {
public:
    OutputFollower(std::array<Stream, 2>& streams, BoundedBuffer& buffer, const OutputHandler& onOutput)
        : streams_(streams), buffer_(buffer), onOutput_(onOutput) {
        int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            throwErrno(errno, "cannot create event descriptor");
        wake_ = ZembFileDescriptor(wake);
        thread_ = std::thread([this] { follow(); });
    }
    ~OutputFollower() { stop(); }

    void stop() {
        if (!thread_.joinable())
            return;
        std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

private:
    void follow() {
        while (true) {
            std::array<pollfd, 3> fds{};
            for (std::size_t i = 0; i < 2; ++i)
                fds[i] = {streams_[i].open ? streams_[i].fd : -1, POLLIN, 0};
            fds[2] = {wake_.get(), POLLIN, 0};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[2].revents != 0)
                return;
            for (std::size_t i = 0; i < 2; ++i) {
                if (fds[i].revents != 0)
                    take(streams_[i], buffer_, onOutput_, true);
            }
        }
    }

    std::array<Stream, 2>& streams_;
    BoundedBuffer& buffer_;
    const OutputHandler& onOutput_;
    ZembFileDescriptor wake_;
    std::thread thread_;
};

// Reads what is left after the exit, on the calling thread: standard output is still
// passed on, standard error only captured. Ends at end of file on both pipes, or when
// the pipes stay silent past the grace period.
void drain(std::array<Stream, 2>& streams, BoundedBuffer& buffer, const OutputHandler& onOutput,
           Clock::time_point exitTime) {
    const auto deadline = exitTime + drainGrace;
    std::array<std::size_t, 2> lateBytes{0, 0};
    while (streams[0].open || streams[1].open) {
        auto now = Clock::now();
        bool late = now >= deadline;
        int timeout =
            late ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        std::array<pollfd, 2> fds{};
        for (std::size_t i = 0; i < 2; ++i)
            fds[i] = {streams[i].open ? streams[i].fd : -1, POLLIN, 0};
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        late = Clock::now() >= deadline;
        for (std::size_t i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (late && lateBytes[i] >= lateReadLimit) {
                streams[i].open = false;
                continue;
            }
            std::size_t count = take(streams[i], buffer, onOutput, streams[i].isStdout);
            if (late)
                lateBytes[i] += count;
        }
    }
}

void requireNoNul(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument(std::string(what) + " contains a NUL byte");
}

// Our environment with each given entry added or replacing the one of the same name.
std::vector<std::string> overlaidEnvironment(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        if (!entries.contains(name))
            result.emplace_back(text);
    }
    for (const auto& [name, value] : entries)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

namespace ZembProcessRunner {

ZembProcessResult run(const fs::path& executable, const std::vector<std::string>& arguments,
                      const std::optional<fs::path>& workingDirectory,
                      const std::optional<std::map<std::string, std::string>>& environment,
                      bool captureFullStdout, const std::shared_ptr<ZembProcessCancellation>& cancellation,
                      const std::function<void(const std::string&)>& onOutput) {
    if (cancellation && cancellation->isCancelled())
        throw ZembProcessError::cancelled();

    // The program is named from our current directory, not from the child's.
    std::error_code pathError;
    fs::path absolute = fs::absolute(executable, pathError);
    std::string program = (pathError ? executable : absolute).string();
    requireNoNul(program, "executable path");
    std::vector<std::string> argumentTexts{program};
    for (const auto& argument : arguments) {
        requireNoNul(argument, "argument");
        argumentTexts.push_back(argument);
    }
    std::vector<char*> argv = pointersTo(argumentTexts);

    std::vector<std::string> environmentTexts;
    std::vector<char*> envp;
    if (environment) {
        for (const auto& [name, value] : *environment) {
            if (name.empty() || name.find('=') != std::string::npos)
                throw std::invalid_argument("environment name '" + name + "' is empty or contains '='");
            requireNoNul(name, "environment name");
            requireNoNul(value, "environment value");
        }
        environmentTexts = overlaidEnvironment(*environment);
        envp = pointersTo(environmentTexts);
    }
    std::string directory;
    if (workingDirectory) {
        directory = workingDirectory->string();
        requireNoNul(directory, "working directory");
    }

    Pipe outPipe = makePipe();
    Pipe errPipe = makePipe();

    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, outPipe.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, errPipe.write.get(), STDERR_FILENO);
    // A child that reads its input sees end of file at once.
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (workingDirectory)
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
    // Signals blocked or ignored here (SIGPIPE, SIGTERM in a service) must not carry
    // over: the tool would not stop on a closed pipe or on cancellation.
    sigset_t noSignals;
    sigset_t allSignals;
    ::sigemptyset(&noSignals);
    ::sigfillset(&allSignals);
    ::posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    // A group of its own, led by the child: stopping it reaches what a script started too.
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    ::posix_spawnattr_setflags(&setup.attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::array<Stream, 2> streams{Stream{outPipe.read.get(), true}, Stream{errPipe.read.get(), false}};
    BoundedBuffer buffer(captureFullStdout);
    OutputFollower follower(streams, buffer, onOutput);

    auto process = std::make_shared<ZembChildProcess>();
    if (cancellation)
        cancellation->attach(process);

    pid_t pid = 0;
    int spawnError = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                   environment ? envp.data() : environ);
    outPipe.write.reset();
    errPipe.write.reset();
    if (spawnError != 0) {
        follower.stop();
        throwErrno(spawnError, "cannot launch " + program);
    }
    process->markStarted(pid);
    // A cancel that came after the attach but before the spawn found nothing to end.
    if (cancellation && cancellation->isCancelled())
        process->terminate();

    // Wait without reaping first: until the process is marked exited, its pid cannot be
    // reused, so a concurrent cancel never signals a stranger.
    siginfo_t info{};
    int waitError = 0;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            waitError = errno;
            break;
        }
    }
    Clock::time_point exitTime = Clock::now();
    process->markExited();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    follower.stop();
    drain(streams, buffer, onOutput, exitTime);

    if (waitError != 0)
        throwErrno(waitError, "cannot wait for " + program);
    if (cancellation && cancellation->isCancelled())
        throw ZembProcessError::cancelled();

    auto [out, err] = buffer.copy();
    // si_status is the exit code for CLD_EXITED and the signal number for CLD_KILLED/CLD_DUMPED.
    const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    return ZembProcessResult{info.si_status, std::move(out), std::move(err), signalled ? info.si_status : 0};
}

}  // namespace ZembProcessRunner
