#pragma once

#include <sys/types.h>

#include <mutex>

// One child started by the runner, as a cancellation token sees it. It only signals
// the child while it is known to be running: the runner marks it exited before it
// reaps the child, so a signal can never reach a later process that reuses the pid.
class ZembChildProcess {
public:
    ZembChildProcess() = default;
    ZembChildProcess(const ZembChildProcess&) = delete;
    ZembChildProcess& operator=(const ZembChildProcess&) = delete;

    bool isRunning() const;
    // Asks a running child and the rest of its process group to end (SIGTERM); does
    // nothing before the start or after the exit.
    void terminate();
    // Ends a running child and its process group at once (SIGKILL), for one that ignores
    // terminate().
    void kill();

    // Called by the runner: after a successful spawn, and once the child has ended but
    // before it is reaped.
    void markStarted(pid_t pid);
    void markExited();

private:
    enum class State { notStarted, running, exited };

    mutable std::mutex lock_;
    State state_ = State::notStarted;
    pid_t pid_ = 0;
};
