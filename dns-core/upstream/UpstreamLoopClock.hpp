#pragma once

#include <chrono>

// The time an event loop of a transport gives its connection policies: the steady clock
// less the time the loop was seen not running while it had work (its thread waiting for a
// processor on a loaded machine, or the process stopped). A server is not silent while we
// were not there to read its replies, so probes, copies and replacements are timed on this
// clock; a query's deadline stays in real time, and the transport keeps it.
//
// The loop's timer measures it as it fires: its lateness (a stop shows there) or the loop
// thread's wait for a processor since the last firing (the kernel's run-queue figure),
// whichever is longer. The policy's time never goes back: after a stall it stands still
// until real time has made up for what was not counted.
// One loop's own: used only where the loop's events are (a shard's turn, under a lock).
class UpstreamLoopClock {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using Duration = Clock::duration;

    // The policy's time for a moment read from the steady clock (now, when none is given).
    Time policyTime(Time real);
    Time now() { return policyTime(Clock::now()); }
    // When a policy's moment comes in real time; max stays max.
    Time realTime(Time policy) const { return policy == Time::max() ? policy : policy + lag_; }

    // As the loop's timer armed for due (real time) fires at firedAt, with the loop
    // thread's total wait for a processor so far (threadRunQueueWait; negative: unknown):
    // true when the loop was away long enough that the replies waiting in its sockets are
    // read before the policies act on their timers.
    bool timerFired(Time due, Time firedAt, Duration runQueueWait);
    // The calling thread's total time runnable but waiting for a processor (Linux
    // schedstat); negative where the kernel does not tell.
    static Duration threadRunQueueWait();

    Duration lag() const { return lag_; }

    // Away this long, the loop reads what waits in its sockets before acting on timers.
    static constexpr Duration stall = std::chrono::milliseconds(20);

private:
    Duration lag_{};
    Time last_ = Time::min();  // the latest policy time given
    // The loop thread's run-queue wait as last read; negative: not read yet.
    Duration waited_ = Duration(-1);
};
