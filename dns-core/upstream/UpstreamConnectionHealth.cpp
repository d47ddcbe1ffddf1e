/*
 * Turns the events a transport reports about one connection into advice on what to do next. The
 * reporting calls only update timestamps, a count of waiting queries and a smoothed round trip;
 * next() reads that state against the time it is given and changes nothing. No clock is read and
 * no lock taken here, so callers pass the times and must not overlap calls on one object.
 */
#include "dns-core/upstream/UpstreamConnectionHealth.hpp"

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Clock = UpstreamConnectionHealth::Clock;

constexpr Clock::duration timeoutFloor = 1s;
constexpr Clock::duration timeoutCap = 3s;
constexpr Clock::duration probeWaitFloor = 2s;
// A handshake gets at least this long without a byte: a link that has just slowed down
// (its connections' round trips not measured yet) delays a new handshake by as much.
constexpr Clock::duration handshakeFloor = 3s;
constexpr Clock::duration handshakeCap = 5s;
// Each answered probe doubles the wait for the next one, up to this many times.
constexpr unsigned backoffLimit = 3;

}  // namespace

UpstreamConnectionHealth::UpstreamConnectionHealth(Clock::time_point startedAt, Clock::duration earlierHandshake,
                                                   Clock::duration idleLimit)
    : startedAt_(startedAt), earlierHandshake_(earlierHandshake), idleLimit_(idleLimit) {}

void UpstreamConnectionHealth::handshakeDone(Clock::time_point now) {
    ready_ = true;
    handshakeAt_ = now;
    lastReceived_ = now;
    idleSince_ = now;
    quietSince_ = now;
    // A handshake is one or two round trips and some work: an upper bound to start from.
    sample(now - startedAt_);
}

// Only the first waiting query restarts the silence clock; if later ones did, a steady stream of
// queries would keep putting off the probe.
void UpstreamConnectionHealth::sent(Clock::time_point now) {
    if (outstanding_++ == 0)
        quietSince_ = now;
}

void UpstreamConnectionHealth::received(Clock::time_point now) {
    lastReceived_ = now;
    quietSince_ = now;
    // Any bytes count as the probe's answer, even a late query reply. answered() must come after
    // this call, so that its reset of the backoff wins over the increment here.
    if (probeOut_) {
        probeOut_ = false;
        sample(now - probeAt_);
        backoff_ = std::min(backoff_ + 1, backoffLimit);
    }
    suspect_ = false;
}

void UpstreamConnectionHealth::answered(Clock::time_point sentAt, Clock::time_point now) {
    // The count is unsigned, so the zero test keeps an extra report from wrapping it.
    if (outstanding_ > 0 && --outstanding_ == 0)
        idleSince_ = now;
    backoff_ = 0;
    sample(now - sentAt);
}

void UpstreamConnectionHealth::settled(Clock::time_point now) {
    if (outstanding_ > 0 && --outstanding_ == 0)
        idleSince_ = now;
}

void UpstreamConnectionHealth::probed(Clock::time_point now) {
    probeOut_ = true;
    probeAt_ = now;
    suspect_ = false;
}

void UpstreamConnectionHealth::suspect() {
    if (ready_ && outstanding_ > 0 && !probeOut_)
        suspect_ = true;
}

void UpstreamConnectionHealth::sample(Clock::duration roundTrip) {
    roundTrip = std::max(roundTrip, Clock::duration{});
    if (!sampled_) {
        sampled_ = true;
        srtt_ = roundTrip;
        rttvar_ = roundTrip / 2;
        return;
    }
    // The deviation is taken before srtt_ moves. Samples of 400 ms then 800 ms give rttvar_ 200
    // then 250 ms and srtt_ 400 then 450 ms, so the timeout goes from 1.2 s to 1.45 s.
    const Clock::duration deviation = srtt_ > roundTrip ? srtt_ - roundTrip : roundTrip - srtt_;
    rttvar_ = (3 * rttvar_ + deviation) / 4;
    srtt_ = (7 * srtt_ + roundTrip) / 8;
}

Clock::duration UpstreamConnectionHealth::retransmissionTimeout() const {
    if (!sampled_)
        return timeoutFloor;
    return std::clamp(srtt_ + 4 * rttvar_, timeoutFloor, timeoutCap);
}

Clock::duration UpstreamConnectionHealth::probeWait() const {
    return std::max(2 * retransmissionTimeout(), probeWaitFloor);
}

Clock::duration UpstreamConnectionHealth::handshakeLimit() const {
    // An earlier handshake of 800 ms gives 3.7 s; none known gives the 3 s floor, and 1.2 s
    // reaches the 5 s cap.
    return std::clamp(4 * earlierHandshake_ + std::chrono::duration_cast<Clock::duration>(500ms), handshakeFloor,
                      handshakeCap);
}

bool UpstreamConnectionHealth::showedLifeSince(Clock::time_point firstSent) const {
    return startedAt_ >= firstSent || (ready_ && lastReceived_ >= firstSent);
}

Clock::duration UpstreamConnectionHealth::quietFor(Clock::time_point now) const {
    if (!ready_ || outstanding_ == 0 || now < quietSince_)
        return {};
    return now - quietSince_;
}

UpstreamConnectionHealth::Advice UpstreamConnectionHealth::next(Clock::time_point now) const {
    if (!ready_) {
        // A handshake still receiving is slow, not stalled: the limit runs from its last bytes.
        const Clock::time_point end = std::max(startedAt_, lastReceived_) + handshakeLimit();
        return now >= end ? Advice{Action::giveUp} : Advice{Action::wait, end};
    }
    if (outstanding_ == 0) {
        // Without an idle limit the default advice is to wait with no wake time.
        if (idleLimit_ <= Clock::duration{})
            return {};
        const Clock::time_point end = idleSince_ + idleLimit_;
        return now >= end ? Advice{Action::close} : Advice{Action::wait, end};
    }
    if (probeOut_) {
        const Clock::time_point end = probeAt_ + probeWait();
        return now >= end ? Advice{Action::giveUp} : Advice{Action::wait, end};
    }
    // With a 1.2 s timeout and two answered probes, the next is due after 4.8 s of silence. The
    // probe advice repeats until probed() is called.
    const Clock::time_point due = suspect_ ? now : quietSince_ + retransmissionTimeout() * (1u << backoff_);
    if (now >= due)
        return {Action::probe, now + probeWait()};
    return {Action::wait, due};
}
