#include "dns-core/upstream/UpstreamConnectionPolicy.hpp"

#include <algorithm>

// Named: the file is compiled in one batch with other sources.
namespace UpstreamConnectionPolicyRules {

using namespace std::chrono_literals;
using Policy = UpstreamConnectionPolicy;
using Duration = Policy::Duration;
using Time = Policy::Time;

constexpr Duration timeoutFloor = 1s;
// Above this a probe or a hedge would come too late for a second attempt to be answered
// within the query's lifetime; a slower server is told from a dead one by its answers.
constexpr Duration timeoutCap = 2s;
// Each answered probe doubles the wait before the next one, up to this many times.
constexpr unsigned backoffLimit = 3;
// A setup with nothing to go by gets a second connection beside it after the floor; one
// that learned a slow server waits up to the cap, so that while no connection comes up,
// new ones start at most one per cap (a server back from a stall is reached within it).
constexpr Duration setupFloor = 1s;
constexpr Duration setupCap = 2s;
constexpr Duration setupMargin = 250ms;
// How long a connection closed here still counts against the cap (its socket closing at the
// server's end).
constexpr Duration socketCloseGrace = 100ms;

Duration hedgeLatest(const Policy::Limits& limits) {
    return limits.lifetime / 2;
}

// Only when the pool is at its cap and needs a connection does a doubtful one quiet this
// long give way (2.5 s: its requests are past their hedge time, and a copy on a new
// connection still has time to be answered). Where no probe can tell a silent connection
// from a slow one (HTTP/1.1), 2.75 s, so that a reply over a link holding each flight
// 2.5 s still comes first.
Duration reclaimAfter(const Policy::Limits& limits) {
    return limits.probing == Policy::Probing::none ? limits.lifetime * 11 / 24 : limits.lifetime * 5 / 12;
}

}  // namespace UpstreamConnectionPolicyRules

namespace rules = UpstreamConnectionPolicyRules;
using namespace std::chrono_literals;

UpstreamConnectionPolicy::UpstreamConnectionPolicy(Limits limits)
    : limits_([&] {
          Limits bounded = limits;
          bounded.connections = std::max<std::size_t>(1, bounded.connections);
          bounded.room = std::max<std::size_t>(1, bounded.room);
          bounded.share = std::clamp<std::size_t>(bounded.share, 1, bounded.room);
          bounded.roomWhileSettingUp = std::clamp<std::size_t>(bounded.roomWhileSettingUp, 1, bounded.room);
          return bounded;
      }()),
      roomWhileSettingUp_(limits_.roomWhileSettingUp) {
    connections_.reserve(limits_.connections + 1);
}

UpstreamConnectionPolicy::Duration UpstreamConnectionPolicy::retransmissionTimeout() const {
    if (!sampled_)
        return rules::timeoutFloor;
    return std::clamp(srtt_ + 4 * rttvar_, rules::timeoutFloor, rules::timeoutCap);
}

UpstreamConnectionPolicy::Duration UpstreamConnectionPolicy::setupSilenceLimit() const {
    // A setup is given up after this long without a byte: longer than a query's lifetime, so
    // that a server whose first bytes come as late as that is still met.
    return limits_.lifetime + rules::setupCap;
}

UpstreamConnectionPolicy::Duration UpstreamConnectionPolicy::setupLimit() const {
    return std::clamp(2 * expectedSetup_ + rules::setupMargin, rules::setupFloor, rules::setupCap);
}

UpstreamConnectionPolicy::Connection* UpstreamConnectionPolicy::find(ConnectionID id) {
    for (Connection& connection : connections_)
        if (connection.id == id)
            return &connection;
    return nullptr;
}

bool UpstreamConnectionPolicy::takesNew(const Connection& connection) const {
    return connection.state == State::ready && !connection.stale && !connection.doubtful;
}

void UpstreamConnectionPolicy::sample(Duration roundTrip) {
    roundTrip = std::max(roundTrip, Duration{});
    longestSample_ = std::max(longestSample_, roundTrip);
    if (!sampled_) {
        sampled_ = true;
        srtt_ = roundTrip;
        rttvar_ = roundTrip / 2;
        return;
    }
    const Duration deviation = srtt_ > roundTrip ? srtt_ - roundTrip : roundTrip - srtt_;
    rttvar_ = (3 * rttvar_ + deviation) / 4;
    srtt_ = (7 * srtt_ + roundTrip) / 8;
}

void UpstreamConnectionPolicy::progress(Connection& connection, Time now) {
    connection.lastProgress = now;
    connection.quietSince = now;
    connection.doubtful = false;
    connection.probeOut = false;
}

UpstreamConnectionPolicy::Time UpstreamConnectionPolicy::probeDue(const Connection& connection) const {
    // However far answered probes pushed it back, it goes a timeout before the latest hedge
    // time: a connection is asked before a copy goes elsewhere.
    const Duration rto = retransmissionTimeout();
    return connection.quietSince + std::min(rto * (1u << connection.backoff),
                                            std::max(rto, rules::hedgeLatest(limits_) - rto));
}

UpstreamConnectionPolicy::Time UpstreamConnectionPolicy::hedgeAt(const Connection& connection, Time sentAt) const {
    const Time latest = sentAt + rules::hedgeLatest(limits_);
    if (limits_.probing == Probing::none)
        return std::min(latest, std::max(sentAt, connection.quietSince) + retransmissionTimeout());
    if (connection.probeOut)
        return std::min(latest, connection.probeAt + retransmissionTimeout());
    return latest;
}

void UpstreamConnectionPolicy::submit(QueryID id, Time now, Actions& actions) {
    Query& query = queries_[id];
    query.deadline = now + limits_.lifetime;
    order_.push_back(id);
    wait(id, query, false);
    place(now, actions);
}

void UpstreamConnectionPolicy::prepare(Time now, Actions& actions) {
    if (connections_.empty())
        open(now, actions);
}

void UpstreamConnectionPolicy::setupProgress(ConnectionID id, Time now, Actions&) {
    if (Connection* connection = find(id); connection && connection->state == State::settingUp)
        connection->setupHeardAt = now;
}

void UpstreamConnectionPolicy::setupDone(ConnectionID id, std::size_t room, Time now, Actions& actions) {
    Connection* connection = find(id);
    if (!connection || connection->state != State::settingUp)
        return;
    connection->state = State::ready;
    connection->room = room == 0 ? limits_.room : std::min(room, limits_.room);
    if (room != 0)
        connection->announced = room;
    learnRoom(connection->room);
    expectedSetup_ = completedSetup_ = now - connection->startedAt;
    setupsFailing_ = false;
    setupsGivenUp_ = 0;
    // Only a setup begun after the last that failed shows the server takes connects again.
    if (connection->startedAt > lastFailedStart_)
        setupErrors_ = 0;
    connection->quietSince = now;
    connection->idleSince = now;
    place(now, actions);
}

void UpstreamConnectionPolicy::learnRoom(std::size_t room) {
    // The next connection's setup is counted as room for no more than this one offers,
    // and so are the setups under way (HTTP/1.1: one request each).
    roomWhileSettingUp_ = std::min(limits_.roomWhileSettingUp, room);
    for (Connection& other : connections_)
        if (other.state == State::settingUp)
            other.room = std::min(other.room, roomWhileSettingUp_);
}

void UpstreamConnectionPolicy::announced(ConnectionID id, std::size_t limit, Time now, Actions& actions) {
    Connection* connection = find(id);
    if (!connection || limit == 0)
        return;
    connection->announced = limit;
    connection->limitHeardAt = std::min(connection->limitHeardAt, now);
    connection->room = std::min(limit, limits_.room);
    learnRoom(connection->room);
    place(now, actions);
}

void UpstreamConnectionPolicy::speaks(Probing probing, bool cancelFreesRoom, std::size_t roomEach) {
    limits_.probing = probing;
    limits_.cancelFreesRoom = cancelFreesRoom;
    if (roomEach != 0)
        learnRoom(roomEach);
}

void UpstreamConnectionPolicy::goingAway(ConnectionID id, Time now, Actions& actions) {
    Connection* connection = find(id);
    if (!connection)
        return;
    connection->stale = connection->away = true;
    if (connection->carried.empty() && connection->held == 0)
        remove(id, true, true, now, actions);
    // Its successor's setup starts now, not once it has closed: what it carries and what
    // comes next would otherwise wait for a whole setup.
    bool successor = false;
    for (const Connection& other : connections_)
        successor = successor || takesNew(other) || other.state == State::settingUp;
    if (!successor && mayOpen(now))
        open(now, actions);
    place(now, actions);
}

bool UpstreamConnectionPolicy::answered(ConnectionID connectionID, QueryID id, Time now, Actions& actions) {
    Connection* connection = find(connectionID);
    if (!connection)
        return false;
    const auto found = queries_.find(id);
    Attempt* attempt = nullptr;
    if (found != queries_.end())
        for (Attempt& candidate : found->second.attempts)
            if (candidate.live && candidate.connection == connectionID)
                attempt = &candidate;
    if (!attempt) {
        // The reply to an attempt already given up: progress all the same.
        if (connection->held > 0) {
            --connection->held;
            if (load(*connection) == 0)
                connection->idleSince = now;
        }
        progress(*connection, now);
        place(now, actions);
        return false;
    }
    sample(now - attempt->sentAt);
    progress(*connection, now);
    connection->dropping = false;
    newestAnswered_ = std::max(newestAnswered_, attempt->sentAt);
    connection->backoff = 0;
    detach(*connection, id, found->second, now);
    finish(id, now, actions);
    place(now, actions);
    return true;
}

void UpstreamConnectionPolicy::probeAnswered(ConnectionID id, std::uint64_t probe, Time now, Actions& actions) {
    Connection* connection = find(id);
    if (!connection || connection->state != State::ready)
        return;
    // Any answer is life; only the answer to the probe out now is a sample (an earlier
    // one's would be ambiguous).
    if (connection->probeOut && probe == connection->probes)
        sample(now - connection->probeAt);
    progress(*connection, now);
    connection->backoff = std::min(connection->backoff + 1, rules::backoffLimit);
    place(now, actions);
}

void UpstreamConnectionPolicy::refused(ConnectionID connectionID, QueryID id, std::size_t limit, Time now,
                                       Actions& actions) {
    Connection* connection = find(connectionID);
    const auto found = queries_.find(id);
    if (!connection || found == queries_.end())
        return;
    Query& query = found->second;
    const Attempt* carried = nullptr;
    for (const Attempt& attempt : query.attempts)
        if (attempt.live && attempt.connection == connectionID)
            carried = &attempt;
    if (!carried)
        return;
    // Sent before the server's limit reached us, or refused while more streams were open
    // than it allows: the opening race (the refusals of one burst arrive one by one, each
    // leaving fewer open). Not the request's fault, nor the connection's.
    const bool race = limit == 0 || load(*connection) > limit || carried->sentAt < connection->limitHeardAt;
    detach(*connection, id, query, now);
    --query.sent;
    if (limit != 0) {
        if (connection->limitHeardAt == Time::max())
            connection->limitHeardAt = now;
        connection->announced = limit;
        connection->room = std::min(connection->room, limit);
        learnRoom(connection->room);
    }
    if (!race && ++query.refusals >= 2)
        return fail(id, Failure::refused, now, actions);
    bool elsewhere = false;
    for (const Attempt& attempt : query.attempts)
        elsewhere = elsewhere || attempt.live;
    if (!elsewhere && !query.waiting)
        wait(id, query, true);
    place(now, actions);
}

void UpstreamConnectionPolicy::closed(ConnectionID id, Time now, Actions& actions) {
    Connection* connection = find(id);
    if (!connection)
        return;
    const bool setUp = connection->state == State::ready;
    if (!setUp) {
        ++setupErrors_;
        lastFailedStart_ = std::max(lastFailedStart_, connection->startedAt);
    }
    remove(id, false, true, now, actions);
    // What the connection carried goes on at once, unless it failed its setup with an error
    // and nothing else is up or on its way: another setup would only meet the same error.
    if (setUp || !connections_.empty())
        return place(now, actions);
    std::vector<QueryID> failing;
    for (const QueryID waiting : waiting_) {
        const auto found = queries_.find(waiting);
        if (found != queries_.end() && found->second.waiting)
            failing.push_back(waiting);
    }
    for (const QueryID query : failing)
        fail(query, Failure::connectionError, now, actions);
}

void UpstreamConnectionPolicy::end(QueryID id, Time now, Actions& actions) {
    finish(id, now, actions);
    place(now, actions);
}

void UpstreamConnectionPolicy::dropAll(Time now, Actions& actions) {
    while (!connections_.empty())
        remove(connections_.front().id, true, false, now, actions);
    // A new network: nothing learned on the old one holds.
    sampled_ = false;
    srtt_ = rttvar_ = longestSample_ = Duration{};
    expectedSetup_ = completedSetup_ = Duration{};
    setupsFailing_ = false;
    setupsGivenUp_ = setupErrors_ = 0;
    lastOpen_ = Time::min();
    place(now, actions);
}

void UpstreamConnectionPolicy::tick(Time now, Actions& actions) {
    review(now, actions);
}

void UpstreamConnectionPolicy::wait(QueryID id, Query& query, bool front) {
    query.waiting = true;
    ++waitingCount_;
    if (front)
        waiting_.push_front(id);
    else
        waiting_.push_back(id);
}

void UpstreamConnectionPolicy::send(Connection& connection, QueryID id, Query& query, Time now, Actions& actions) {
    bool copy = false;
    Attempt* slot = nullptr;
    for (Attempt& attempt : query.attempts) {
        if (attempt.live)
            copy = true;
        else if (!slot)
            slot = &attempt;
    }
    if (!slot)
        return;
    // Onto a connection idle for a while: a server closing idle connections may close it as
    // the request arrives, and then never took it.
    const bool ontoIdle = load(connection) == 0 && now - connection.idleSince >= rules::timeoutFloor;
    *slot = {connection.id, now, true, ontoIdle};
    if (load(connection) == 0)
        connection.quietSince = now;
    connection.carried.push_back({id, now});
    ++query.sent;
    actions.push_back({Action::Kind::send, connection.id, id, copy});
}

void UpstreamConnectionPolicy::detach(Connection& connection, QueryID id, Query& query, Time now) {
    for (Attempt& attempt : query.attempts)
        if (attempt.live && attempt.connection == connection.id)
            attempt.live = false;
    auto& carried = connection.carried;
    const auto at = std::find_if(carried.begin(), carried.end(), [id](const Connection::Carried& entry) {
        return entry.query == id;
    });
    if (at != carried.end())
        carried.erase(at);
    if (load(connection) == 0)
        connection.idleSince = now;
}

void UpstreamConnectionPolicy::finish(QueryID id, Time now, Actions& actions) {
    const auto found = queries_.find(id);
    if (found == queries_.end())
        return;
    Query& query = found->second;
    for (Attempt& attempt : query.attempts) {
        if (!attempt.live)
            continue;
        Connection* connection = find(attempt.connection);
        if (!connection)
            continue;
        detach(*connection, id, query, now);
        actions.push_back({Action::Kind::cancel, connection->id, id});
        if (!limits_.cancelFreesRoom)
            ++connection->held;
    }
    if (query.waiting)
        --waitingCount_;
    queries_.erase(found);
    // Queries end mostly in the order they came: the deadline line stays short, and its
    // front is the soonest deadline still running.
    while (!order_.empty() && !queries_.contains(order_.front()))
        order_.pop_front();
}

void UpstreamConnectionPolicy::fail(QueryID id, Failure failure, Time now, Actions& actions) {
    finish(id, now, actions);
    actions.push_back({Action::Kind::fail, 0, id, false, failure});
}

void UpstreamConnectionPolicy::open(Time now, Actions& actions) {
    Connection connection;
    connection.id = nextConnection_++;
    connection.startedAt = now;
    connection.setupHeardAt = now;
    connection.room = roomWhileSettingUp_;
    connections_.push_back(std::move(connection));
    lastOpen_ = now;
    actions.push_back({Action::Kind::open, connections_.back().id});
}

void UpstreamConnectionPolicy::remove(ConnectionID id, bool close, bool resend, Time now, Actions& actions) {
    const auto at =
        std::find_if(connections_.begin(), connections_.end(), [id](const Connection& c) { return c.id == id; });
    if (at == connections_.end())
        return;
    std::vector<QueryID> carried;
    carried.reserve(at->carried.size());
    for (const Connection::Carried& entry : at->carried)
        carried.push_back(entry.query);
    const bool away = at->away;
    connections_.erase(at);
    if (close) {
        actions.push_back({Action::Kind::close, id});
        // Its socket takes a moment to close at the server's end: until then it still
        // counts against the cap, so that the server never sees more than the cap open.
        closingUntil_.push_back(now + rules::socketCloseGrace);
    }
    // Latest deadline first: each goes ahead of the waiting ones, which stay in order.
    std::sort(carried.begin(), carried.end(),
              [this](QueryID a, QueryID b) { return queries_[a].deadline > queries_[b].deadline; });
    for (const QueryID queryID : carried) {
        Query& query = queries_[queryID];
        bool elsewhere = false;
        bool untaken = false;
        Time sentAt = Time::min();
        for (Attempt& attempt : query.attempts) {
            if (attempt.live && attempt.connection == id) {
                attempt.live = false;
                sentAt = attempt.sentAt;
                untaken = attempt.ontoIdle;
            }
            else if (attempt.live)
                elsewhere = true;
        }
        // Closed by the owner, or lost where the server never took it (sent on a connection
        // going away, or racing the close of one idle for a while): going again costs no copy,
        // as often as that happens while the query has time. Otherwise a second loss fails it
        // with the connection's error: a server closing every connection as a request arrives
        // costs no new connection a request every moment.
        if (!resend || (!close && (untaken || away)))
            --query.sent;
        if (elsewhere || query.waiting)
            continue;
        if (resend)
            query.needsLifeSince = std::max(query.needsLifeSince, sentAt);
        if (query.sent < 2)
            wait(queryID, query, true);
        else if (!close)
            fail(queryID, Failure::connectionError, now, actions);
        // Given way to a new connection with its copies spent: it ends at its deadline.
    }
}

UpstreamConnectionPolicy::Duration UpstreamConnectionPolicy::setupRetryPace() const {
    // After setups that failed with an error, the next one waits a second, doubling with each
    // failure since a setup last completed (up to 8 s).
    return rules::timeoutFloor * (1u << std::min(setupErrors_ > 0 ? setupErrors_ - 1 : 0u, 3u));
}

std::size_t UpstreamConnectionPolicy::closing(Time now) const {
    return static_cast<std::size_t>(
        std::count_if(closingUntil_.begin(), closingUntil_.end(), [now](Time until) { return until > now; }));
}

bool UpstreamConnectionPolicy::mayOpen(Time now) const {
    if (connections_.size() + closing(now) >= limits_.connections)
        return false;
    if (setupErrors_ > 0 && lastOpen_ != Time::min() && now - lastOpen_ < setupRetryPace())
        return false;
    for (const Connection& connection : connections_)
        if (takesNew(connection))
            return true;
    // Setups outlast their limit and none came up since: one setup at a time, the next
    // only once it is past its limit, and no sooner than the limit (which grows with each
    // setup that outlasts it) after the last start.
    if (!setupsFailing_)
        return true;
    for (const Connection& connection : connections_)
        if (connection.state == State::settingUp && !connection.setupDoubted)
            return false;
    return lastOpen_ == Time::min() || now - lastOpen_ >= setupLimit();
}

UpstreamConnectionPolicy::Connection* UpstreamConnectionPolicy::choose(const Query& query, QueryID, Time now,
                                                                       Actions& actions) {
    const auto carries = [&query](const Connection& connection) {
        if (connection.lastProgress <= query.needsLifeSince && connection.startedAt < query.needsLifeSince)
            return true;  // as good as the connection it was lost with
        for (const Attempt& attempt : query.attempts)
            if (attempt.live && attempt.connection == connection.id)
                return true;
        return false;
    };
    // A copy is the query's last attempt: spent on a connection that may be as silent as the
    // one it leaves (its probe still unanswered, or itself in doubt), it is lost with it. It
    // waits for one in no doubt, or for one opened (or given way) for it.
    bool copy = false;
    for (const Attempt& attempt : query.attempts)
        copy = copy || attempt.live;
    // The oldest connection below its share first: queries that meet leave in one write,
    // and connections opened for a burst fall idle after it.
    Connection* best = nullptr;
    for (Connection& connection : connections_) {
        if (!takesNew(connection) || carries(connection) || load(connection) >= connection.room ||
            (copy && (connection.probeOut || connection.dropping)))
            continue;
        if (load(connection) < limits_.share)
            return &connection;
        if (!best || load(connection) < load(*best))
            best = &connection;
    }
    if (best) {
        bool comingUp = false;
        for (const Connection& connection : connections_)
            comingUp = comingUp || (connection.state == State::settingUp && !connection.setupDoubted);
        if (!comingUp && mayOpen(now))
            open(now, actions);
        return best;
    }
    // Nothing healthy has room and nothing better can come: the doubtful connection that
    // made progress last may still answer.
    for (const Connection& connection : connections_)
        if (connection.state == State::settingUp && !connection.setupDoubted)
            return nullptr;
    if (copy || mayOpen(now))
        return nullptr;
    for (Connection& connection : connections_) {
        if (connection.state != State::ready || connection.stale || carries(connection) ||
            load(connection) >= connection.room)
            continue;
        if (!best || connection.lastProgress > best->lastProgress)
            best = &connection;
    }
    return best;
}

void UpstreamConnectionPolicy::probe(Connection& connection, Time now, Actions& actions) {
    if (limits_.probing == Probing::none)
        return;
    connection.probeOut = true;
    connection.probeAt = now;
    actions.push_back({Action::Kind::probe, connection.id, ++connection.probes});
}

UpstreamConnectionPolicy::Time UpstreamConnectionPolicy::waitingSince(const Connection& connection) const {
    if (connection.carried.empty())
        return connection.quietSince;
    return std::max(connection.quietSince, connection.carried.front().sentAt);
}

void UpstreamConnectionPolicy::noticeSlowSetups(Time now) {
    for (Connection& connection : connections_) {
        if (connection.state != State::settingUp || connection.setupDoubted ||
            now - connection.startedAt < setupLimit())
            continue;
        // Past its limit: a second connection may start beside it, and the limit learns that
        // the server's setups take longer.
        connection.setupDoubted = true;
        setupsFailing_ = true;
        expectedSetup_ = std::max(expectedSetup_, now - connection.startedAt);
    }
}

void UpstreamConnectionPolicy::place(Time now, Actions& actions) {
    noticeSlowSetups(now);
    while (!closingUntil_.empty() && closingUntil_.front() <= now)
        closingUntil_.pop_front();
    // In order; a query lost with a connection that no connection may carry yet waits for a
    // new one without holding up the others behind it.
    Time wantsLifeSince = Time::min();
    for (std::size_t i = 0; i < waiting_.size();) {
        const QueryID id = waiting_[i];
        const auto found = queries_.find(id);
        if (found == queries_.end() || !found->second.waiting) {
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        Query& query = found->second;
        Connection* connection = choose(query, id, now, actions);
        if (!connection) {
            if (query.needsLifeSince == Time::min())
                break;
            if (query.attempts[0].live || query.attempts[1].live)
                wantsLifeSince = std::max(wantsLifeSince, query.needsLifeSince);
            ++i;
            continue;
        }
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        query.waiting = false;
        --waitingCount_;
        send(*connection, id, query, now, actions);
    }
    // A copy waits for a connection with life since its first attempt went silent; one
    // carrying nothing had no request to show life on, so it is asked (a query lost with a
    // closed connection goes to a new one instead: the same cause may close the old ones).
    for (Connection& connection : connections_)
        if (takesNew(connection) && load(connection) == 0 && !connection.probeOut &&
            connection.lastProgress <= wantsLifeSince && connection.startedAt < wantsLifeSince)
            probe(connection, now, actions);
    if (waitingCount_ == 0)
        return;
    // Connections on their way count as room (HTTP/1.1: one request each); more open while
    // that is short of what waits.
    std::size_t coming = 0;
    for (const Connection& connection : connections_)
        if (connection.state == State::settingUp && !connection.setupDoubted)
            coming += connection.room;
    while (coming < waitingCount_ && mayOpen(now)) {
        open(now, actions);
        coming += roomWhileSettingUp_;
    }
    if (coming > 0 || connections_.size() < limits_.connections || closing(now) > 0)
        return;
    // At the cap with nothing coming, one gives way: an idle connection first, then a setup
    // other than the oldest, then the busy connection dead longest.
    Connection* yielding = nullptr;
    for (Connection& connection : connections_)
        if (givesWayAt(connection) <= now && (!yielding || givesWayAt(connection) < givesWayAt(*yielding)))
            yielding = &connection;
    if (!yielding)
        return;
    if (yielding->state == State::settingUp)
        ++setupsGivenUp_;
    remove(yielding->id, true, true, now, actions);
    place(now, actions);
}

bool UpstreamConnectionPolicy::waitingWithoutAttempt() const {
    for (const QueryID id : waiting_) {
        const auto found = queries_.find(id);
        if (found != queries_.end() && found->second.waiting && !found->second.attempts[0].live &&
            !found->second.attempts[1].live)
            return true;
    }
    return false;
}

UpstreamConnectionPolicy::Time UpstreamConnectionPolicy::givesWayAt(const Connection& connection) const {
    if (connection.state == State::settingUp) {
        // The oldest setup is kept while it may still complete: closed, it would be replaced
        // by one as slow, later. The others give way once past twice what the last completed
        // setup took, and not before 2.5 s (each given up doubling that until a setup
        // completes: a server whose every setup is slow is soon waited for).
        bool older = false;
        for (const Connection& other : connections_)
            older = older || (other.state == State::settingUp && other.startedAt < connection.startedAt);
        if (!older)
            return Time::max();
        return connection.startedAt + std::max(rules::reclaimAfter(limits_) * (1u << std::min(setupsGivenUp_, 2u)),
                                               2 * completedSetup_ + rules::setupMargin);
    }
    if (load(connection) == 0)
        return Time::min();  // carries nothing: nothing is lost with it
    if (!connection.doubtful && !connection.stale)
        return Time::max();
    // Busy: only on evidence that it is dead. A probe unanswered for longer than any answer
    // the path has shown needs (a slow link is not a dead one); HTTP/1.1, which cannot
    // probe, its oldest request waiting as long. Before the path has shown any answer,
    // another connection's progress since tells a dead connection from a slow path, or else
    // a probe unanswered for half a query's lifetime (HTTP/1.1 cannot tell).
    // Nor while a query on it has had its copy: the copy's answer frees it, or both attempts
    // wait, and then the request is the slow one, not the connection (the server answers
    // it late wherever it goes); a query's last attempt is never thrown away.
    for (const Connection::Carried& entry : connection.carried) {
        const auto found = queries_.find(entry.query);
        if (found != queries_.end() && found->second.sent >= 2)
            return Time::max();
    }
    // HTTP/1.1 cannot tell a dead connection from a slow request: a busy one gives way to a
    // query with no attempt at all, never to another's copy (which may be as slow), and only
    // while no connection in no doubt will be free for it sooner than a new setup.
    if (limits_.probing == Probing::none) {
        if (!waitingWithoutAttempt())
            return Time::max();
        for (const Connection& other : connections_)
            if (other.state == State::ready && !other.doubtful && !other.stale)
                return Time::max();
    }
    const Time asked = limits_.probing == Probing::none ? waitingSince(connection) : connection.probeAt;
    if (limits_.probing != Probing::none && !connection.probeOut)
        return Time::max();
    Duration proof = std::max(retransmissionTimeout(), longestSample_ + rules::setupMargin);
    if (!sampled_) {
        bool lifeElsewhere = false;
        for (const Connection& other : connections_)
            lifeElsewhere = lifeElsewhere || (&other != &connection && other.lastProgress > asked);
        if (!lifeElsewhere && limits_.probing == Probing::none)
            return Time::max();
        if (!lifeElsewhere)
            proof = std::max(proof, limits_.lifetime - rules::timeoutFloor);
    }
    return std::max(waitingSince(connection) + rules::reclaimAfter(limits_), asked + proof);
}

void UpstreamConnectionPolicy::review(Time now, Actions& actions) {
    while (!order_.empty()) {
        const QueryID id = order_.front();
        const auto found = queries_.find(id);
        if (found == queries_.end()) {
            order_.pop_front();
            continue;
        }
        if (found->second.deadline > now)
            break;
        order_.pop_front();
        for (const Attempt& attempt : found->second.attempts) {
            if (!attempt.live)
                continue;
            Connection* connection = find(attempt.connection);
            // Silent for at least a timeout under it: an attempt sent just before its deadline
            // says nothing about the connection.
            if (connection && connection->lastProgress <= attempt.sentAt &&
                now - attempt.sentAt >= retransmissionTimeout())
                connection->stale = true;
        }
        fail(id, Failure::timeout, now, actions);
    }

    std::vector<ConnectionID> closing;
    std::size_t readyIdle = 0;
    for (const Connection& connection : connections_)
        readyIdle += connection.state == State::ready ? 1 : 0;
    for (Connection& connection : connections_) {
        if (connection.state == State::settingUp) {
            if (now - connection.setupHeardAt > setupSilenceLimit() || now - connection.startedAt >= 2 * limits_.lifetime) {
                closing.push_back(connection.id);
            }
            continue;
        }
        if (connection.carried.empty()) {
            const bool spent = connection.stale || connection.doubtful;
            const bool idle = connection.held == 0 && limits_.idleLimit > Duration{} &&
                              now - connection.idleSince >= limits_.idleLimit && !(limits_.keepOneIdle && readyIdle <= 1);
            if (spent || idle) {
                closing.push_back(connection.id);
                --readyIdle;
            }
            continue;
        }
        if (!connection.probeOut && now >= probeDue(connection))
            probe(connection, now, actions);
        // A probe unanswered for a timeout puts every request on the connection in doubt; so
        // does its hedge time a request without progress since it went out, or one passed
        // over by the answers to requests sent after it, on any connection (a server drops
        // single requests),
        // whatever the connection did for others. Progress for others alone (answered probes)
        // is a slow request's, which is left its own time.
        const bool silent = connection.probeOut && now >= connection.probeAt + retransmissionTimeout();
        for (const Connection::Carried& entry : connection.carried) {
            const bool passedOver = newestAnswered_ >= entry.sentAt;
            if (!silent && (now < hedgeAt(connection, entry.sentAt) ||
                            (connection.lastProgress > entry.sentAt && !passedOver)))
                continue;
            Query& query = queries_[entry.query];
            connection.doubtful = true;
            // Past its hedge time with the connection answering probes or other requests: the
            // server may drop requests there; no copy goes to it until a reply disproves it.
            connection.dropping = connection.dropping || !silent;
            if (!query.waiting && query.sent < 2 && !(query.attempts[0].live && query.attempts[1].live)) {
                // The copy goes where there was life since, not to a connection as quiet: since
                // this one was asked, when it was (connections of a pool, idle ones too, often
                // fall silent together, before anything shows it).
                const Time asked = connection.probeOut ? connection.probeAt : Time::min();
                query.needsLifeSince = std::max({query.needsLifeSince, entry.sentAt, asked});
                wait(entry.query, query, true);
            }
        }
    }
    for (const ConnectionID id : closing)
        remove(id, true, true, now, actions);
    place(now, actions);
}

UpstreamConnectionPolicy::Time UpstreamConnectionPolicy::wake() const {
    Time next = Time::max();
    for (const QueryID id : order_) {
        const auto found = queries_.find(id);
        if (found != queries_.end()) {
            next = found->second.deadline;
            break;
        }
    }
    // Queries waiting for a connection: the moment the next one may open, or (at the cap)
    // the moment a doubtful one gives way.
    bool coming = false;
    bool healthy = false;
    for (const Connection& connection : connections_) {
        coming = coming || (connection.state == State::settingUp && !connection.setupDoubted);
        healthy = healthy || takesNew(connection);
    }
    const bool waiting = waitingCount_ > 0 && !coming;
    // Closed connections' sockets still count against the cap until their moment.
    const bool full = connections_.size() + closingUntil_.size() >= limits_.connections;
    if (waitingCount_ > 0 && !closingUntil_.empty())
        next = std::min(next, closingUntil_.front());
    if (waiting && !full && lastOpen_ != Time::min() && ((!healthy && setupsFailing_) || setupErrors_ > 0)) {
        Time openAt = setupErrors_ > 0 ? lastOpen_ + setupRetryPace() : Time::min();
        if (!healthy && setupsFailing_)
            openAt = std::max(openAt, lastOpen_ + setupLimit());
        next = std::min(next, openAt);
    }
    const bool gated = waiting && full && closingUntil_.empty();
    std::size_t ready = 0;
    for (const Connection& connection : connections_)
        ready += connection.state == State::ready ? 1 : 0;
    for (const Connection& connection : connections_) {
        if (connection.state == State::settingUp) {
            next = std::min({next, connection.setupHeardAt + setupSilenceLimit() + Duration(1),
                             connection.startedAt + 2 * limits_.lifetime});
            if (!connection.setupDoubted)
                next = std::min(next, connection.startedAt + setupLimit());
            if (gated)
                next = std::min(next, givesWayAt(connection));
            continue;
        }
        if (connection.carried.empty()) {
            if (limits_.idleLimit > Duration{} && connection.held == 0 && !(limits_.keepOneIdle && ready <= 1))
                next = std::min(next, connection.idleSince + limits_.idleLimit);
            continue;
        }
        if (limits_.probing != Probing::none && !connection.probeOut)
            next = std::min(next, probeDue(connection));
        if (gated)
            next = std::min(next, givesWayAt(connection));
        const auto mayGetCopy = [this](const Connection::Carried& entry) {
            const auto found = queries_.find(entry.query);
            return found != queries_.end() && !found->second.waiting && found->second.sent < 2;
        };
        if (connection.probeOut && std::any_of(connection.carried.begin(), connection.carried.end(), mayGetCopy))
            next = std::min(next, connection.probeAt + retransmissionTimeout());
        // The first request that may still get a copy: the hedge times follow the order of
        // sending.
        const auto eligible = std::find_if(
            connection.carried.begin(), connection.carried.end(), [&](const Connection::Carried& entry) {
                return mayGetCopy(entry) &&
                       (connection.lastProgress <= entry.sentAt || newestAnswered_ >= entry.sentAt);
            });
        if (eligible != connection.carried.end())
            next = std::min(next, hedgeAt(connection, eligible->sentAt));
    }
    return next;
}
