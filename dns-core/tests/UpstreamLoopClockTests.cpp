#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dns-core/upstream/UpstreamLoopClock.hpp"

namespace {

using namespace std::chrono_literals;
using Time = UpstreamLoopClock::Time;
using Duration = UpstreamLoopClock::Duration;

const Time start = Time() + 1000s;

// Timer firings, each with the loop thread's run-queue wait so far: the time not counted
// as the server's, and whether the loop reads its sockets first.
TEST(UpstreamLoopClock, CountsTheTimeTheLoopWasAwayOnly) {
    struct Firing {
        Duration due;
        Duration fired;
        Duration runQueueWait;
        Duration lag;
        bool stall;
    };
    struct Case {
        std::string label;
        std::vector<Firing> firings;
    };
    const std::vector<Case> cases = {
        {"on time", {{1s, 1s, 5ms, 0s, false}, {2s, 2s + 1ms, 6ms, 1ms, false}}},
        {"stopped 3 s", {{1s, 4s, -1ns, 3s, true}}},
        {"waiting for a processor beyond the timer's lateness",
         {{1s, 1s, 10ms, 0s, false}, {2s, 2s + 100ms, 1s + 10ms, 1s, true}}},
        {"a timer set before the lag grew fires early: nothing", {{5s, 4s, -1ns, 0s, false}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        UpstreamLoopClock clock;
        for (const Firing& firing : row.firings) {
            EXPECT_EQ(clock.timerFired(start + firing.due, start + firing.fired, firing.runQueueWait), firing.stall);
            EXPECT_EQ(clock.lag(), firing.lag);
        }
    }
}

// What the loop stamped just before a stall was counted stays in order: the policy's time
// stands still until real time has made up for the stall, then runs on, behind by it; and
// a policy's moment is armed that much later in real time.
TEST(UpstreamLoopClock, ThePolicysTimeNeverGoesBack) {
    UpstreamLoopClock clock;
    EXPECT_EQ(clock.policyTime(start + 4s), start + 4s);
    ASSERT_TRUE(clock.timerFired(start + 1s, start + 4s, -1ns));
    EXPECT_EQ(clock.policyTime(start + 4s + 1ms), start + 4s);
    EXPECT_EQ(clock.policyTime(start + 7s), start + 4s);
    EXPECT_EQ(clock.policyTime(start + 8s), start + 5s);
    EXPECT_EQ(clock.realTime(start + 6s), start + 9s);
    EXPECT_EQ(clock.realTime(Time::max()), Time::max());
}

// The kernel tells a thread's wait for a processor where it can; it only grows.
TEST(UpstreamLoopClock, ReadsTheThreadsRunQueueWait) {
    const Duration first = UpstreamLoopClock::threadRunQueueWait();
    if (first < Duration::zero())
        GTEST_SKIP() << "the kernel does not tell a thread's run-queue wait";
    EXPECT_GE(UpstreamLoopClock::threadRunQueueWait(), first);
}

}  // namespace
