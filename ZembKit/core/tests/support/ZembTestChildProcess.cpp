#include "ZembKit/core/tests/support/ZembTestChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

[[noreturn]] void fail(const std::string& what, int code) {
    throw std::runtime_error(what + ": " + std::strerror(code));
}

// Keeps a descriptor off 0–2, so that setting up the child's standard streams never
// overwrites one of them with another (a test program started with a standard stream closed).
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int code = errno;
    ::close(fd);
    if (moved < 0)
        fail("fcntl", code);
    return moved;
}

struct Pipe {
    int read = -1;
    int write = -1;
    // Only a read end: a file opened for the child.
    explicit Pipe(int file) : read(file) {}
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe", errno);
        read = aboveStandardStreams(fds[0]);
        write = aboveStandardStreams(fds[1]);
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int takeRead() { return std::exchange(read, -1); }
    void closeRead() {
        if (read >= 0)
            ::close(std::exchange(read, -1));
    }
    void closeWrite() {
        if (write >= 0)
            ::close(std::exchange(write, -1));
    }
};

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overlay) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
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

// The program's file, found as execvp would find it, before fork: the child only calls
// what is safe between fork and exec.
std::string resolved(const std::string& name, const std::vector<std::string>& environment) {
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& entry : environment) {
        if (entry.starts_with("PATH="))
            path = entry.substr(5);
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;  // execve reports ENOENT
}

// What the child does between fork and exec; everything it reads was made before fork.
struct Launch {
    const char* program;
    char* const* argv;
    char* const* envp;
    int input;   // becomes 0
    int output;  // becomes 1
    int errors;  // becomes 2
    int status;  // gets errno when exec fails; closed by a successful exec
    pid_t parent;
};

[[noreturn]] void inChild(const Launch& launch) {
    ZembTestChildProcess::endWithParent(launch.parent);
    // Signals blocked or ignored here (SIGPIPE, a waiting thread's mask) would carry over.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(launch.input, STDIN_FILENO) < 0 || ::dup2(launch.output, STDOUT_FILENO) < 0 ||
        ::dup2(launch.errors, STDERR_FILENO) < 0) {
        const int code = errno;
        (void)!::write(launch.status, &code, sizeof code);
        ::_exit(127);
    }
    // Nothing else of the test's: a lock, a listening socket or a pipe it waits on for an end.
    if (launch.status > STDERR_FILENO + 1)
        ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(launch.status) - 1, 0);
    ::close_range(static_cast<unsigned>(launch.status) + 1, ~0U, 0);
    ::execve(launch.program, launch.argv, launch.envp);
    const int code = errno;
    (void)!::write(launch.status, &code, sizeof code);
    ::_exit(127);
}

// The one thread that forks every child, and copies their standard error to ours.
class Launcher {
public:
    static Launcher& shared() {
        // A child the test forked without exec has no such thread: it makes its own.
        static std::mutex guard;
        static Launcher* launcher = nullptr;
        static pid_t owner = 0;
        std::lock_guard lock(guard);
        if (launcher == nullptr || owner != ::getpid()) {
            launcher = new Launcher;  // never destroyed: its thread runs until the program ends
            owner = ::getpid();
        }
        return *launcher;
    }

    // Forks on the launcher's thread; the relayed descriptor (or -1) is read from then on.
    pid_t forkFor(const Launch& launch, int relayed, int& error) {
        Request request{&launch, relayed};
        std::unique_lock lock(mutex_);
        requests_.push_back(&request);
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        forked_.wait(lock, [&] { return request.done; });
        error = request.error;
        return request.pid;
    }

private:
    struct Request {
        const Launch* launch;
        int relayed;
        pid_t pid = -1;
        int error = 0;
        bool done = false;
    };

    Launcher() {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            fail("eventfd", errno);
        wake_ = aboveStandardStreams(wake_);
        // Signals go to the test's other threads, as they did before this one existed.
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        // pthread_create rather than std::thread: the thread's state is then no heap block
        // that only its own stack points to, which the leak check of a child the test forks
        // (where this thread does not run) would report.
        pthread_t thread;
        const int error = ::pthread_create(
            &thread, nullptr,
            [](void* launcher) -> void* {
                static_cast<Launcher*>(launcher)->run();
                return nullptr;
            },
            this);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (error != 0)
            fail("pthread_create", error);
        ::pthread_detach(thread);
    }

    // What it holds lives in the object, reachable from the program's globals, for the same
    // leak check.
    void run() {
        while (true) {
            fds_.assign(1, {wake_, POLLIN, 0});
            for (int fd : relayed_)
                fds_.push_back({fd, POLLIN, 0});
            if (::poll(fds_.data(), fds_.size(), -1) < 0)
                continue;
            if (fds_[0].revents != 0) {
                std::uint64_t count = 0;
                (void)!::read(wake_, &count, sizeof count);
                std::lock_guard lock(mutex_);
                for (Request* request : requests_) {
                    request->pid = ::fork();
                    if (request->pid == 0)
                        inChild(*request->launch);
                    request->error = request->pid < 0 ? errno : 0;
                    if (request->relayed >= 0) {
                        if (request->pid > 0)
                            relayed_.push_back(request->relayed);
                        else
                            ::close(request->relayed);
                    }
                    request->done = true;
                }
                requests_.clear();
                forked_.notify_all();
            }
            // Those handed over in this turn are not in fds_ yet, and stay.
            std::erase_if(relayed_, [this](int fd) {
                const auto polled = std::find_if(fds_.begin() + 1, fds_.end(),
                                                 [fd](const pollfd& entry) { return entry.fd == fd; });
                return polled != fds_.end() && polled->revents != 0 && !relay(fd);
            });
        }
    }

    // Copies what the child wrote to our standard error; false (and closed) at its end.
    static bool relay(int fd) {
        char chunk[4096];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (count <= 0) {
            ::close(fd);
            return false;
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(STDERR_FILENO, chunk + written, count - written);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                break;
            written += step;
        }
        return true;
    }

    int wake_ = -1;
    std::mutex mutex_;
    std::condition_variable forked_;
    std::deque<Request*> requests_;
    std::vector<pollfd> fds_;
    std::vector<int> relayed_;
};

}  // namespace

namespace ZembTestChildProcess {

Started start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
              const std::optional<std::string>& standardInput, Errors errors) {
    if (argv.empty())
        throw std::runtime_error("no program to start");
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = mergedEnvironment(environment);
    const std::string program = resolved(argv[0], variables);
    auto argumentPointers = pointers(arguments);
    auto variablePointers = pointers(variables);

    Pipe output;
    Pipe status;
    std::optional<Pipe> input;
    if (standardInput) {
        input.emplace();
    } else {
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing < 0)
            fail("/dev/null", errno);
        input.emplace(aboveStandardStreams(nothing));
    }
    std::optional<Pipe> relayedErrors;
    if (errors == Errors::relayed)
        relayedErrors.emplace();
    const Launch launch{program.c_str(),
                        argumentPointers.data(),
                        variablePointers.data(),
                        input->read,
                        output.write,
                        relayedErrors ? relayedErrors->write : output.write,
                        status.write,
                        ::getpid()};
    int error = 0;
    const pid_t pid =
        Launcher::shared().forkFor(launch, relayedErrors ? relayedErrors->takeRead() : -1, error);
    if (pid < 0)
        fail("cannot start " + argv[0] + ": fork", error);
    // The child's ends are its own now; exec closes its copy of the status pipe.
    output.closeWrite();
    input->closeRead();
    status.closeWrite();
    if (relayedErrors)
        relayedErrors->closeWrite();
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(status.read, &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof code) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        fail("cannot start " + argv[0], code);
    }
    if (standardInput) {
        const char* data = standardInput->data();
        std::size_t left = standardInput->size();
        // A child that ends without reading all of it must not end the test with SIGPIPE.
        sigset_t pipeSignal;
        sigset_t previous;
        ::sigemptyset(&pipeSignal);
        ::sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        while (left > 0) {
            const ssize_t written = ::write(input->write, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        input->closeWrite();
        timespec none{};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return {pid, output.takeRead()};
}

void endWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Gone before the line above took effect: the signal will never come.
    if (::getppid() != parent)
        ::_exit(127);
}

}  // namespace ZembTestChildProcess
