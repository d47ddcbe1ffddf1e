/*
 * Subtracts the time a loop was away from the steady clock. Each timer firing passes timerFired a
 * threadRunQueueWait reading, which may grow the lag; policyTime then takes that lag off real time
 * and holds the result at its last value rather than step back.
 */
#include "dns-core/upstream/UpstreamLoopClock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

UpstreamLoopClock::Time UpstreamLoopClock::policyTime(Time real) {
    last_ = std::max(last_, real - lag_);
    return last_;
}

bool UpstreamLoopClock::timerFired(Time due, Time firedAt, Duration runQueueWait) {
    Duration waited{};
    if (runQueueWait >= Duration::zero()) {
        // The kernel's figure is a running total, so the first reading only sets the baseline.
        if (waited_ >= Duration::zero())
            waited = runQueueWait - waited_;
        waited_ = runQueueWait;
    }
    // Both may tell of the same time away: the longer counts.
    const Duration away = std::max(firedAt - due, waited);
    if (away <= Duration::zero())
        return false;
    lag_ += away;
    // Due at 100 ms, fired at 105 ms: the lag grows by 5 ms, yet this is false.
    return away >= stall;
}

namespace {

// The thread's schedstat, open for the thread's life: one read a timer firing.
struct SchedStatFile {
    int descriptor = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    ~SchedStatFile() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

}  // namespace

UpstreamLoopClock::Duration UpstreamLoopClock::threadRunQueueWait() {
    // The path names whichever thread opens it, hence one descriptor per thread.
    thread_local const SchedStatFile file;
    if (file.descriptor < 0)
        return Duration(-1);
    char text[96];
    const ssize_t count = ::pread(file.descriptor, text, sizeof text - 1, 0);
    if (count <= 0)
        return Duration(-1);
    text[count] = '\0';
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return Duration(-1);
    return std::chrono::nanoseconds(waiting);
}
