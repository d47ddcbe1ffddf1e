#include "ZembKit/core/Process/ZembChildProcess.hpp"

#include <csignal>

bool ZembChildProcess::isRunning() const {
    std::lock_guard guard(lock_);
    return state_ == State::running;
}

// The child leads a process group of its own (the runner starts it so); until it is
// reaped its pid, and so the group's id, cannot pass to another process.
void ZembChildProcess::terminate() {
    std::lock_guard guard(lock_);
    if (state_ == State::running)
        ::kill(-pid_, SIGTERM);
}

void ZembChildProcess::kill() {
    std::lock_guard guard(lock_);
    if (state_ == State::running)
        ::kill(-pid_, SIGKILL);
}

void ZembChildProcess::markStarted(pid_t pid) {
    std::lock_guard guard(lock_);
    pid_ = pid;
    state_ = State::running;
}

void ZembChildProcess::markExited() {
    std::lock_guard guard(lock_);
    state_ = State::exited;
}
