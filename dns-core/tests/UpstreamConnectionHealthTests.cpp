/*
 * Drives UpstreamConnectionHealth through hand-written timelines in virtual time and checks what
 * it advises. In the first test each row gets a fresh object, its events are replayed in order
 * through the matching calls, and next() is asked at chosen moments between them, so state builds
 * up from one expectation to the following one. The second test asks only showedLifeSince(), after
 * at most a handshake and one receipt. Rows state times as plain milliseconds, which at() turns
 * into clock values counted from one fixed origin.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dns-core/upstream/UpstreamConnectionHealth.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = UpstreamConnectionHealth::Clock;
using Action = UpstreamConnectionHealth::Action;

// Far from the clock's epoch, so that a default-constructed time point can't coincide with a
// moment used in a row.
const Clock::time_point origin = Clock::time_point() + 1000h;

Clock::time_point at(int ms) {
    return origin + std::chrono::milliseconds(ms);
}

// What the transport reports, at a moment after the connection's start (at 0).
struct Event {
    // Each kind stands for one call on the object under test. suspect() takes no time, so for that
    // kind atMs only places the event among the others.
    enum Kind { handshake, sent, received, answered, settled, probed, suspect } kind;
    int atMs;
    int sentAtMs = 0;  // answered: when the query went out
};

// What the rule must say at a moment (after the events before it); wakeMs -1: no wake-up.
constexpr int any = -2;
struct Expect {
    int atMs;
    Action action;
    int wakeMs;
};

struct Case {
    std::string label;
    int earlierHandshakeMs;
    // With 0 the rows expect an idle connection to ask for no wake-up. With 20000, an answer at
    // 150 gives a wake-up and then a close at 20150.
    int idleLimitMs;
    std::vector<Event> events;
    std::vector<Expect> expected;
};

// Actions are compared as words so that a failed expectation reads "probe" against "wait".
std::string nameOf(Action action) {
    switch (action) {
        case Action::wait:
            return "wait";
        case Action::probe:
            return "probe";
        case Action::giveUp:
            return "give up";
        case Action::close:
            return "close";
    }
    return "";
}

}  // namespace

// The rule as a table of moments, without a socket: a slow server that answers its probe
// is never given up, a silent one is, silence follows the connection's own round trip,
// a handshake has its own limit from the connection's start.
TEST(UpstreamConnectionHealth, AnswersWhatToDoFromTheConnectionsMoments) {
    using E = Event;
    // The numbers can be traced by hand. In the first row a query sent at 100 meets 1 s of
    // silence, so a probe is due at 1100 and its answer by 3100. Bytes at 1105 put the next probe
    // at 3105, 2 s on, and bytes at 3110 put the one after at 7110, 4 s on. In the slow link's row
    // a 2500 ms handshake stretches the first silence to 3 s (2600 to 5600) and the probe's wait
    // to 6 s (until 11600).
    const std::vector<Case> cases = {
        {"a slow server answering its probes is probed less and less often, never given up",
         0,
         0,
         {{E::handshake, 10}, {E::sent, 100}, {E::probed, 1100}, {E::received, 1105}, {E::probed, 3105},
          {E::received, 3110}},
         {{1099, Action::wait, 1100},
          {1100, Action::probe, 3100},
          {2000, Action::wait, 3105},
          {3105, Action::probe, 5105},
          {6000, Action::wait, 7110},
          {7109, Action::wait, 7110}}},
        {"a probe left unanswered gives the connection up",
         0,
         0,
         {{E::handshake, 10}, {E::sent, 100}, {E::probed, 1100}},
         {{3099, Action::wait, 3100}, {3100, Action::giveUp, -1}}},
        {"the reply the server was slow to send is a round trip: silence is judged by it",
         0,
         0,
         {{E::handshake, 10}, {E::sent, 100}, {E::received, 2600}, {E::answered, 2600, 100}, {E::sent, 2700}},
         {{3700, Action::wait, any}, {5000, Action::wait, any}, {5900, Action::probe, any}}},
        {"a slow link's handshake sets a longer silence before the first probe",
         0,
         0,
         {{E::handshake, 2500}, {E::sent, 2600}},
         {{4000, Action::wait, 5600}, {5600, Action::probe, 11600}}},
        {"a handshake with nothing earlier to go by gets a few seconds",
         0,
         0,
         {},
         {{100, Action::wait, 3000}, {2999, Action::wait, 3000}, {3000, Action::giveUp, -1}}},
        {"a handshake still receiving bytes is slow, not stalled",
         0,
         0,
         {{E::received, 2000}},
         {{2999, Action::wait, 5000}, {4999, Action::wait, 5000}, {5000, Action::giveUp, -1}}},
        {"a quick earlier handshake leaves the next one the floor",
         10,
         0,
         {},
         {{2999, Action::wait, 3000}, {3000, Action::giveUp, -1}}},
        {"a slow server's earlier handshakes give the next one longer",
         1000,
         0,
         {},
         {{4499, Action::wait, 4500}, {4500, Action::giveUp, -1}}},
        {"an answer ends the wait; the next query's silence counts from its own send",
         0,
         0,
         {{E::handshake, 10}, {E::sent, 100}, {E::received, 900}, {E::answered, 900, 100}, {E::sent, 1500}},
         {{1000, Action::wait, -1}, {2499, Action::wait, 2500}, {2500, Action::probe, 4500}}},
        {"a query that left without its reply leaves nothing to wait for",
         0,
         0,
         {{E::handshake, 10}, {E::sent, 100}, {E::settled, 600}},
         {{5000, Action::wait, -1}}},
        {"a connection suspected with the one given up is probed at once",
         0,
         0,
         {{E::handshake, 10}, {E::sent, 100}, {E::suspect, 400}},
         {{500, Action::probe, 2500}}},
        {"an idle connection closes at its idle limit",
         0,
         20000,
         {{E::handshake, 10}, {E::sent, 100}, {E::received, 150}, {E::answered, 150, 100}},
         {{1000, Action::wait, 20150}, {20150, Action::close, -1}}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        UpstreamConnectionHealth health(at(0), std::chrono::milliseconds(entry.earlierHandshakeMs),
                                        std::chrono::milliseconds(entry.idleLimitMs));
        // Kept across the row's expectations and only moved forward, so a row must list both its
        // events and its expectations in ascending time.
        std::size_t nextEvent = 0;
        for (const Expect& expect : entry.expected) {
            // Strictly before: an event at the very moment asked about is held back until the
            // following expectation. Asked at 1100, the first row must still say probe, and the
            // probed event at 1100 is applied only on the way to 2000.
            for (; nextEvent < entry.events.size() && entry.events[nextEvent].atMs < expect.atMs; ++nextEvent) {
                const Event& event = entry.events[nextEvent];
                switch (event.kind) {
                    case Event::handshake:
                        health.handshakeDone(at(event.atMs));
                        break;
                    case Event::sent:
                        health.sent(at(event.atMs));
                        break;
                    case Event::received:
                        // There is no separate event for a probe's answer: rows report it as
                        // received bytes, just as they do bytes arriving during a handshake.
                        health.received(at(event.atMs));
                        break;
                    case Event::answered:
                        // The send time goes first, then the answer's. Both are time points, so
                        // swapping them would still compile.
                        health.answered(at(event.sentAtMs), at(event.atMs));
                        break;
                    case Event::settled:
                        health.settled(at(event.atMs));
                        break;
                    case Event::probed:
                        health.probed(at(event.atMs));
                        break;
                    case Event::suspect:
                        health.suspect();
                        break;
                }
            }
            SCOPED_TRACE("at " + std::to_string(expect.atMs) + " ms");
            const UpstreamConnectionHealth::Advice advice = health.next(at(expect.atMs));
            EXPECT_EQ(nameOf(advice.action), nameOf(expect.action));
            // The wake-up is not compared for giveUp and close, where the rows' -1 is a filler.
            // The marker any is negative too, so it has to be excluded here or it would be taken
            // for "no wake-up", which is time_point::max().
            if (expect.action != Action::giveUp && expect.action != Action::close && expect.wakeMs != any)
                EXPECT_EQ(advice.wake, expect.wakeMs < 0 ? Clock::time_point::max() : at(expect.wakeMs));
        }
    }
}

// A query moved off a connection given up goes only where the server has been heard
// since the query was first sent, or to a connection opened since.
TEST(UpstreamConnectionHealth, AMovedQueryGoesOnlyWhereLifeShowedSinceItWasSent) {
    struct Row {
        std::string label;
        int startedMs;
        int handshakeMs;     // -1: still setting up
        int lastReceivedMs;  // -1: nothing after the handshake
        int firstSentMs;
        bool takes;
    };
    // With the query first sent at 2000, bytes at 3000 qualify a connection and bytes at 1500 do
    // not. One still setting up is judged by its start instead: 2500 qualifies, 1000 does not. No
    // row puts the two moments level, so that boundary is not pinned down here.
    const std::vector<Row> rows = {
        {"heard from after the query went out", 0, 10, 3000, 2000, true},
        {"quiet since before the query went out", 0, 10, 1500, 2000, false},
        {"quiet since its handshake", 0, 10, -1, 2000, false},
        {"opened after the query went out, still setting up", 2500, -1, -1, 2000, true},
        {"setting up since before the query went out", 1000, -1, -1, 2000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UpstreamConnectionHealth health(at(row.startedMs));
        // A negative time skips the call altogether, leaving the object as it would be had the
        // handshake or the bytes never come.
        if (row.handshakeMs >= 0)
            health.handshakeDone(at(row.handshakeMs));
        if (row.lastReceivedMs >= 0)
            health.received(at(row.lastReceivedMs));
        EXPECT_EQ(health.showedLifeSince(at(row.firstSentMs)), row.takes);
    }
}
