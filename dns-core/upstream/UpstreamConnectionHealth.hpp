#pragma once

#include <chrono>
#include <cstddef>

// Whether one upstream connection (DoT, DoH over HTTP/2 or HTTP/1.1) still leads to a
// server that answers, from the moments its transport reports: when it started, when its
// handshake ended, when bytes last came and went, when it last asked the server for a sign
// of life, and the round trips it measured. What to do next is a plain function of the
// time (next()); the transport carries it out.
//
// Silence is measured against the connection's own round-trip time, as TCP times its
// retransmissions (RFC 6298: srtt + 4 rttvar, here between 1 s and 3 s): a query waiting
// that long with nothing received asks the server for a sign of life (a probe), and only
// a probe left unanswered for twice as long (at least 2 s) gives the connection up. A
// server that answers the probe is alive however slowly it answers the query; each probe
// it answers doubles the wait before the next one, so a slow answer costs a probe or two.
// A handshake gets its own limit from the connection's start (or from the last bytes it
// received), following the handshakes measured on earlier connections to the server.
class UpstreamConnectionHealth {
public:
    using Clock = std::chrono::steady_clock;

    enum class Action {
        wait,    // nothing to do before wake
        probe,   // ask the server for a sign of life now (then tell probed())
        giveUp,  // the connection leads nowhere: close it, its queries go elsewhere
        close,   // idle for its limit
    };
    struct Advice {
        Action action = Action::wait;
        // When to ask again if nothing is reported before then; max when nothing is due.
        Clock::time_point wake = Clock::time_point::max();
    };

    // earlierHandshake: how long a handshake to the server took before, or zero when none
    // is known. idleLimit: a connection carrying nothing for this long closes (zero: never).
    UpstreamConnectionHealth(Clock::time_point startedAt, Clock::duration earlierHandshake = {},
                             Clock::duration idleLimit = {});

    void handshakeDone(Clock::time_point now);
    // A query (or a copy of one) went out and waits for its reply.
    void sent(Clock::time_point now);
    // Bytes arrived (during the handshake too).
    void received(Clock::time_point now);
    // A query sent at sentAt got its reply (received() told already): a round-trip sample.
    void answered(Clock::time_point sentAt, Clock::time_point now);
    // A query left the connection without its reply (timed out, moved).
    void settled(Clock::time_point now);
    void probed(Clock::time_point now);
    // Another connection to the server was given up after a silence this one matches:
    // probe now rather than after the usual wait.
    void suspect();

    Advice next(Clock::time_point now) const;

    bool ready() const { return ready_; }
    Clock::time_point startedAt() const { return startedAt_; }
    std::size_t outstanding() const { return outstanding_; }
    // A query first sent at firstSent and moved off a connection given up may go only to
    // a connection that received something since (or one started since).
    bool showedLifeSince(Clock::time_point firstSent) const;
    // Bytes arrived at or after the moment.
    bool heardSince(Clock::time_point moment) const { return ready_ && lastReceived_ >= moment; }
    // How long the connection has waited for a byte with queries outstanding (zero when
    // it waits for nothing).
    Clock::duration quietFor(Clock::time_point now) const;
    // The smoothed round trip (zero before any sample): with the last handshake, what the
    // next connection to the server expects of its own handshake.
    Clock::duration smoothedRoundTrip() const { return srtt_; }
    // srtt + 4 rttvar, bounded; 1 s before any sample.
    Clock::duration retransmissionTimeout() const;
    Clock::duration handshakeLimit() const;
    // The handshake's duration once done, for the next connection to the server.
    Clock::duration handshakeTime() const { return ready_ ? handshakeAt_ - startedAt_ : Clock::duration{}; }

private:
    void sample(Clock::duration roundTrip);
    Clock::duration probeWait() const;

    Clock::time_point startedAt_;
    Clock::time_point handshakeAt_{};
    Clock::time_point lastReceived_{};
    Clock::time_point quietSince_{};  // when the current wait for a byte began
    Clock::time_point idleSince_{};
    Clock::time_point probeAt_{};
    Clock::duration earlierHandshake_;
    Clock::duration idleLimit_;
    Clock::duration srtt_{};
    Clock::duration rttvar_{};
    std::size_t outstanding_ = 0;
    unsigned backoff_ = 0;
    bool ready_ = false;
    bool sampled_ = false;
    bool probeOut_ = false;
    bool suspect_ = false;
};
