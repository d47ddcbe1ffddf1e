#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

// Another program's hold on config.json.lock: a forked copy of the test takes the lock and
// keeps it until release() (or the holder's end) closes its pipe, then exits. Its process
// id and command name are what /proc/locks names; `name`, when given, is the command name
// it takes (as a zembdns-cli stopped mid-write would show). It dies with the program that
// forked it, whichever way that ends.
class ForkedLockHolder {
public:
    explicit ForkedLockHolder(const std::filesystem::path& lockFile, const std::string& name = {}) {
        const pid_t parent = ::getpid();
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
            if (!name.empty())
                ::prctl(PR_SET_NAME, name.c_str());
            // A descriptor inherited from a writer of this process that held the lock at
            // the fork would keep that lock alive here and block the flock below for good.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != release[0])
                    ::close(fd);
            const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            char byte = 0;
            (void)!::read(release[0], &byte, 1);  // returns when the other end closes
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForkedLockHolder() { release(); }
    ForkedLockHolder(const ForkedLockHolder&) = delete;
    ForkedLockHolder& operator=(const ForkedLockHolder&) = delete;

    bool held() const { return held_; }
    pid_t pid() const { return pid_; }
    // Lets go, and waits for the holder to end.
    void release() {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};
