#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dns-core/upstream/UpstreamConnectionPolicy.hpp"

// The connection policy against a simulated link and server, in virtual time: each fault
// shape a server or a path shows is a row, and random compositions of them (delays,
// silences, trickles, refusals, in-order serving, stalled handshakes, several connections
// failing together) run by the thousand; after each schedule the invariants every shape
// must keep are checked. A failure prints its seed; UPSTREAM_POLICY_SEED=<seed> replays it
// alone (UPSTREAM_POLICY_SCHEDULES sets how many random ones run).
namespace UpstreamConnectionPolicyTests {

namespace {

using namespace std::chrono_literals;
using Policy = UpstreamConnectionPolicy;
using Time = Policy::Time;
using Duration = Policy::Duration;
using Kind = Policy::Action::Kind;

const Time origin = Time() + 1000h;

Duration ms(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(value));
}
double msOf(Duration value) {
    return std::chrono::duration<double, std::milli>(value).count();
}

enum class Mode { dot, http2, http1 };

const char* nameOf(Mode mode) {
    switch (mode) {
        case Mode::dot:
            return "DoT";
        case Mode::http2:
            return "HTTP/2";
        case Mode::http1:
            return "HTTP/1.1";
    }
    return "";
}

enum class Refusing { none, firstEight, everyStream, everySecond };

// What the path and the server do: the fault shapes, any of them at once.
struct World {
    Mode mode = Mode::dot;
    double oneWayMs = 0.5;    // each way, on top of which holdMs comes from the server's side
    double setupMs = 2;       // the server's share of a setup (TLS work)
    double holdMs = 0;        // every byte from the server held this long (a slow link)
    bool holdSetup = false;   // the handshake's server flight held too
    double slowSetupMs = 0;   // first server bytes of a setup this much later
    int slowSetups = 0;       // for the first this many connections (0: every one)
    double serviceMs = 1;     // the server's time for an ordinary query
    double slowMs = 0;        // ... for the slow ones
    int slowEvery = 0;        // every this-many'th query is slow (0: none)
    bool inOrder = false;     // DoT: a connection's queries served strictly in order
    bool probeIgnored = false;
    // Every connection open at faultAtMs falls silent (or, reset, is closed on its next
    // request); later connections work. oneConnection: only the newest one; spareIdle: only
    // those carrying queries (a path dropping some flows of a busy pool). hedged: every
    // query must be answered, those in flight at the fault on a hedge.
    double faultAtMs = -1;
    bool reset = false;
    bool oneConnection = false;
    bool spareIdle = false;
    bool hedged = false;
    bool trickleLive = false;  // the silenced connections send a byte every 0.9 s all the same
    // Connections opened in [stallFromMs, stallUntilMs) never finish their setup; trickle:
    // a setup byte every 0.9 s all the same.
    double stallFromMs = -1;
    double stallUntilMs = -1;
    bool trickle = false;
    // HTTP/2: the server's stream limit and its refusals.
    std::size_t streamLimit = 100;
    Refusing refusing = Refusing::none;
    // HTTP/1.1: the server serves this many requests at once in all, each growMs slower
    // than the last (an overloaded server); 0: no limit.
    int serverSlots = 0;
    double growMs = 0;
    // The owner's signal: every connection closed at this moment.
    double dropAtMs = -1;
    double oneWayAfterDropMs = -1;  // the new network's path (negative: as before)
    // The connection numbered silentConnection (0: the first opened) falls silent as its
    // silentOnQuery'th request reaches it (0: never), that request lost.
    std::size_t silentConnection = 0;
    int silentOnQuery = 0;
    // The server drops requests while the connection lives, answering the rest and the probes:
    // the first attempt of every dropEvery'th query (0: none), or every request on the first
    // connection (HTTP/2 acknowledging PINGs and answering nothing).
    int dropEvery = 0;
    bool dropAllOnFirst = false;
    // A setup's first server bytes at exactly this moment after its start (0: halfway
    // through it), the setup done a round trip later.
    double firstBytesMs = 0;
    // Every one-way trip takes up to this much longer, at random (replies reorder).
    double jitterMs = 0;
    // The pool's timer fires up to this much late, at random (a loaded machine).
    double lateTimerMs = 0;
    // The server sends GOAWAY on a connection after this many requests (HTTP/2; 0: never),
    // answers what it took and closes it once it carries nothing.
    int goAwayAfter = 0;
    // Connects refused (the setup fails at once) from this moment until that one.
    double refuseFromMs = -1;
    double refuseUntilMs = -1;
    std::uint64_t seed = 1;  // for jitter and late timers
    // The queries: at these moments.
    std::vector<double> queryAtMs;
    std::size_t cap = 4;
};

struct Figures {
    std::size_t queries = 0;
    std::size_t answered = 0;
    std::size_t failed = 0;
    std::size_t opened = 0;
    std::size_t copies = 0;
    std::size_t sends = 0;  // attempts that reached the server (refused ones not counted)
    std::size_t probes = 0;
    // Refused at the server's stream limit though sent once the limit had reached us.
    std::size_t refusalsPastTheRace = 0;
    double upstreamPerQuery() const { return queries == 0 ? 0 : double(sends) / double(queries); }
};

// One schedule: the policy, the world, the event queue, and what the invariants need.
class Simulation {
public:
    explicit Simulation(const World& world) : world_(world), policy_(limitsFor(world)), random_(world.seed) {}

    static Policy::Limits limitsFor(const World& world) {
        Policy::Limits limits;
        limits.connections = world.cap;
        switch (world.mode) {
            case Mode::dot:
                limits.share = 32;
                limits.room = 128;
                limits.roomWhileSettingUp = 32;
                limits.probing = Policy::Probing::query;
                break;
            case Mode::http2:
                limits.share = 100;
                limits.room = 100;
                limits.roomWhileSettingUp = 100;
                limits.probing = Policy::Probing::ping;
                limits.keepOneIdle = true;
                limits.idleLimit = 5s;
                break;
            case Mode::http1:
                limits.share = 1;
                limits.room = 1;
                limits.roomWhileSettingUp = 1;
                limits.probing = Policy::Probing::none;
                limits.cancelFreesRoom = false;
                limits.keepOneIdle = true;
                limits.idleLimit = 5s;
                break;
        }
        return limits;
    }

    // Runs the schedule to its end; the first broken invariant, or nothing.
    std::optional<std::string> run() {
        for (std::size_t i = 0; i < world_.queryAtMs.size(); ++i)
            at(ms(world_.queryAtMs[i]), [this, i] { submit(i); });
        if (world_.faultAtMs >= 0)
            at(ms(world_.faultAtMs), [this] { strikeFault(); });
        if (world_.dropAtMs >= 0)
            at(ms(world_.dropAtMs), [this] {
                Policy::Actions actions;
                dropping_ = true;
                lastReadyAt_ = now_;  // a new network: nothing learned before holds
                networkChanged_ = true;
                longestShown_ = largest_ = Duration::min();
                smallest_ = Duration::max();
                lastRefusedOpen_.reset();
                longestSetup_ = Duration{};
                setupsFailing_ = false;
                lastOpenWhileNoneReady_.reset();
                policy_.dropAll(now_, actions);
                carryOut(actions);
                dropping_ = false;
            });
        while (!events_.empty() && !broken_) {
            Event event = events_.top();
            events_.pop();
            now_ = event.at;
            event.what();
            if (::getenv("UPSTREAM_POLICY_TRACE") && policy_.wake() <= now_)
                std::cout << msOf(now_ - origin) << " ms: wake " << msOf(policy_.wake() - origin) << std::endl;
            if (!broken_ && policy_.wake() != Time::max() && policy_.wake() < nextTick_) {
                nextTick_ = std::max(policy_.wake(), now_);
                at(nextTick_ - origin + ms(randomUpTo(world_.lateTimerMs)), [this] {
                    if (now_ < nextTick_)
                        return;
                    nextTick_ = Time::max();
                    Policy::Actions actions;
                    policy_.tick(now_, actions);
                    carryOut(actions);
                    // A tick that leaves the policy due again at once, over and over, spins.
                    spins_ = policy_.wake() <= now_ ? spins_ + 1 : 0;
                    if (spins_ > 100)
                        breaks("the policy asks for a tick now, again and again");
                });
            }
            if (now_ - origin > 10min)
                breaks("the schedule never ends");
        }
        if (!broken_)
            checkEnd();
        if (broken_)
            return why_;
        return std::nullopt;
    }

    const Figures& figures() const { return figures_; }
    // The first answer after faultAtMs (or the start), from the fault.
    std::optional<double> firstAnswerAfterFault() const { return firstAfterFault_; }

private:
    struct Event {
        Time at;
        std::uint64_t order;
        std::function<void()> what;
        bool operator<(const Event& other) const { return at != other.at ? at > other.at : order > other.order; }
    };
    struct SimQuery {
        Time submitted{};
        bool ended = false;
        bool answered = false;
        std::size_t sent = 0;
        std::set<Policy::ConnectionID> liveOn;  // attempts the policy has not cancelled
        Time spentAt = Time::max();              // when its second attempt went out
        std::optional<Policy::ConnectionID> firstOn;  // its first attempt's
        Time ghostAnswerAt = Time::max();        // on a connection the policy closed under it
        Time deadline() const { return submitted + 6s; }
    };
    struct SimConnection {
        Time openedAt{};
        bool ready = false;
        bool closed = false;  // by either side
        bool closedByServer = false;
        bool closeReported = false;
        // Closed by the policy: the path and the server go on as if it were open, so that what
        // it would have delivered is known (no regret).
        bool ghost = false;
        bool closedOnEvidence = false;  // of its death: nothing it would have delivered counts
        Time closedAt = Time::max();
        Time askedAt = Time::max();  // the first probe unanswered since its last progress
        std::set<Policy::QueryID> carriedWhenClosed;
        bool silent = false;
        bool reset = false;
        std::size_t index = 0;
        Time lastProgress{};
        bool tookTimeout = false;  // a query timed out here without progress since it went out
        std::map<Policy::QueryID, Time> sentAt;
        Time busyUntil{};  // in-order serving, and HTTP/1.1's one request
        std::size_t streams = 0;
        std::set<Policy::QueryID> atServer;  // HTTP/2 streams the server works on
        std::size_t refusedSoFar = 0;
        bool refused = false;  // its connect
        int received = 0;      // requests that reached the server
        bool goAwaySent = false;
        bool goAwayHeard = false;
        std::size_t pending = 0;  // requests the server will answer
        Time upAt{};    // the last byte's arrival at the server
        Time downAt{};  // ... and from it
        std::set<Policy::QueryID> sentKnowingLimit;
        bool limitKnown = false;  // HTTP/2: the server's SETTINGS arrived
    };

    void note(const std::string& what) const {
        if (::getenv("UPSTREAM_POLICY_TRACE"))
            std::cout << msOf(now_ - origin) << " ms: " << what << std::endl;
    }

    void at(Duration offset, std::function<void()> what) {
        events_.push({origin + offset, order_++, std::move(what)});
    }
    void after(Duration delay, std::function<void()> what) { at(now_ - origin + delay, std::move(what)); }

    void breaks(const std::string& why) {
        if (broken_)
            return;
        broken_ = true;
        std::ostringstream text;
        text << "at " << msOf(now_ - origin) << " ms: " << why;
        why_ = text.str();
    }

    void submit(std::size_t index) {
        queries_[index].submitted = now_;
        ++figures_.queries;
        Policy::Actions actions;
        policy_.submit(index, now_, actions);
        carryOut(actions);
    }

    double randomUpTo(double limit) {
        return limit > 0 ? std::uniform_real_distribution<double>(0, limit)(random_) : 0;
    }
    double pathMs() const { return networkChanged_ && world_.oneWayAfterDropMs >= 0 ? world_.oneWayAfterDropMs : world_.oneWayMs; }
    Duration oneWay() const { return ms(pathMs()); }
    Duration back() const { return ms(pathMs() + world_.holdMs); }
    // The same on a connection, with its jitter: a stream's bytes keep their order each way.
    Duration oneWay(Policy::ConnectionID id) { return inOrder(connections_[id].upAt, oneWay()); }
    Duration back(Policy::ConnectionID id) { return inOrder(connections_[id].downAt, back()); }
    Duration inOrder(Time& last, Duration delay) {
        last = std::max(last, now_ + delay + ms(randomUpTo(world_.jitterMs)));
        return last - now_;
    }
    // The longest a request's way there and its answer's way back take.
    Duration roundTripAtMost() const { return ms(2 * (world_.oneWayMs + world_.jitterMs) + world_.holdMs); }

    bool silentNow(const SimConnection& connection) const { return connection.silent || connection.closed; }
    // Closed for good: neither the policy nor the oracle hears from it again.
    static bool gone(const SimConnection& connection) { return connection.closed && !connection.ghost; }

    // Applies the fault to the connections open when it strikes.
    void strikeFault() {
        if (world_.faultAtMs < 0 || faultStruck_ || now_ - origin < ms(world_.faultAtMs))
            return;
        faultStruck_ = true;
        answerShownBeforeFault_ = longestShown_ != Duration::min();
        std::optional<Policy::ConnectionID> newest;
        for (auto& [id, connection] : connections_)
            if (!connection.closed && (!newest || id > *newest))
                newest = id;
        for (auto& [id, connection] : connections_) {
            if (gone(connection) || (world_.oneConnection && id != newest) ||
                (world_.spareIdle && liveAttemptsOn(id) == 0))
                continue;
            (world_.reset ? connection.reset : connection.silent) = true;
            if (world_.trickleLive && !world_.reset && connection.ready && !connection.closed)
                trickle(id);
        }
    }

    std::size_t liveAttemptsOn(Policy::ConnectionID id) const {
        std::size_t count = 0;
        for (const auto& [index, query] : queries_)
            count += !query.ended && query.liveOn.contains(id) ? 1 : 0;
        return count;
    }

    void carryOut(const Policy::Actions& actions) {
        if (::getenv("UPSTREAM_POLICY_TRACE"))
            for (const auto& action : actions)
                std::cout << msOf(now_ - origin) << " ms: " << int(action.kind) << " c" << action.connection << " q"
                          << action.query << (action.copy ? " copy" : "") << std::endl;
        std::set<Policy::QueryID> ending;
        for (const auto& action : actions)
            if (action.kind == Kind::fail)
                ending.insert(action.query);
        for (const auto& action : actions) {
            switch (action.kind) {
                case Kind::open:
                    openConnection(action.connection);
                    break;
                case Kind::send:
                    sendQuery(action.connection, action.query, action.copy);
                    break;
                case Kind::probe:
                    probe(action.connection, action.query);
                    break;
                case Kind::cancel: {
                    SimQuery& query = queries_[action.query];
                    // Attempts are given up only with their query (it ended, or ends now).
                    if (!query.ended && !ending.contains(action.query) && !dropping_)
                        breaks("an attempt of query " + std::to_string(action.query) + " cancelled while it waits");
                    query.liveOn.erase(action.connection);
                    // HTTP/2: the reset frees the stream once it reaches the server.
                    if (world_.mode == Mode::http2)
                        after(oneWay(action.connection), [this, id = action.connection, query = action.query] {
                            SimConnection& connection = connections_[id];
                            if (connection.atServer.erase(query) && connection.streams > 0)
                                --connection.streams;
                        });
                    break;
                }
                case Kind::close:
                    closeConnection(action.connection);
                    break;
                case Kind::fail:
                    endQuery(action.query, false, action.failure);
                    break;
            }
        }
    }

    void openConnection(Policy::ConnectionID id) {
        std::size_t open = 0;
        bool anyReady = false;
        for (const auto& [other, connection] : connections_) {
            open += connection.closed ? 0 : 1;
            // Closed by the server and not reported yet: ready as far as the policy knows.
            anyReady = anyReady || (connection.ready && (!connection.closed || (connection.closedByServer &&
                                                                               !connection.closeReported)));
        }
        if (open + 1 > world_.cap)
            return breaks("more connections open than the cap");
        // While no connection comes up (one has been setting up for longer than any setup
        // limit, 2 s), new ones start at most one a second, never in a rush.
        for (const auto& [other, connection] : connections_)
            if (!connection.ready && !connection.closed && now_ - connection.openedAt >= 2s &&
                connection.openedAt >= lastReadyAt_)
                setupsFailing_ = true;
        if (!anyReady && setupsFailing_ && lastOpenWhileNoneReady_ && now_ - *lastOpenWhileNoneReady_ < 1s &&
            !dropping_)
            return breaks("connections opened in a rush while none came up");
        lastOpenWhileNoneReady_ = anyReady ? std::nullopt : std::optional<Time>(now_);
        SimConnection& connection = connections_[id];
        connection.openedAt = now_;
        connection.index = figures_.opened++;
        if (world_.silentOnQuery > 0 && connection.index == world_.silentConnection)
            silentOpenedMs_ = msOf(now_ - origin);
        const double at = msOf(now_ - origin);
        if (world_.refuseFromMs >= 0 && at >= world_.refuseFromMs && at < world_.refuseUntilMs) {
            connection.refused = true;
            // Invariant 3: once a setup failed, the next starts at least a second after it.
            if (lastRefusedOpen_ && now_ - *lastRefusedOpen_ < 1s && refusalHeard_)
                return breaks("connections opened in a rush while connects are refused");
            lastRefusedOpen_ = now_;
            refusalHeard_ = false;
            after(2 * oneWay(), [this, id] {
                SimConnection& refused = connections_[id];
                if (refused.closed)
                    return;
                refused.closed = refused.closedByServer = refused.closeReported = true;
                refusalHeard_ = true;
                Policy::Actions actions;
                policy_.closed(id, now_, actions);
                carryOut(actions);
            });
            return;
        }
        if (world_.stallFromMs >= 0 && at >= world_.stallFromMs && at < world_.stallUntilMs) {
            lastStalledOpenedMs_ = at;
            if (world_.trickle)
                trickle(id);
            return;
        }
        double setup = 4 * pathMs() + world_.setupMs;
        if (world_.holdSetup)
            setup += world_.holdMs;
        if (world_.slowSetupMs > 0 && (world_.slowSetups == 0 || connection.index < std::size_t(world_.slowSetups))) {
            setup += world_.slowSetupMs;
            lastSlowOpenedMs_ = at;
            slowOpenedMs_.push_back(at);
        }
        // The server's first flight arrives halfway through a slow setup, or when the world
        // says.
        if (world_.firstBytesMs > 0)
            setup = world_.firstBytesMs + 2 * world_.oneWayMs;
        if (setup > 1000)
            after(ms(world_.firstBytesMs > 0 ? world_.firstBytesMs : setup / 2), [this, id] {
                if (connections_[id].closed)
                    return;
                Policy::Actions actions;
                policy_.setupProgress(id, now_, actions);
                carryOut(actions);
            });
        after(ms(setup), [this, id] {
            SimConnection& connection = connections_[id];
            if (connection.ghost && !connection.ready && !connection.closedOnEvidence)
                ghostSetups_.push_back({id, now_});
            if (connection.closed)
                return;
            longestSetup_ = std::max(longestSetup_, now_ - connection.openedAt);
            connection.ready = true;
            if (!firstReady_)
                firstReady_ = connection.index;
            note("c" + std::to_string(id) + " set up");
            lastOpenWhileNoneReady_.reset();
            setupsFailing_ = false;
            lastReadyAt_ = now_;
            Policy::Actions actions;
            // HTTP/2 as the DoH transport does it: set up once TLS is done, with the room the
            // pool counts on; the server's SETTINGS, sent when our first flight reaches it,
            // announce its limit a round trip later.
            policy_.setupDone(id,
                              world_.mode == Mode::http2 ? policy_.roomWhileSettingUp()
                                                         : (world_.mode == Mode::http1 ? 1 : 0),
                              now_, actions);
            carryOut(actions);
            if (world_.mode == Mode::http2)
                after(oneWay(id) + back(), [this, id] {
                    SimConnection& settled = connections_[id];
                    if (settled.closed || settled.silent)
                        return;
                    settled.limitKnown = true;
                    Policy::Actions announced;
                    policy_.announced(id, world_.streamLimit, now_, announced);
                    carryOut(announced);
                });
        });
    }

    void trickle(Policy::ConnectionID id) {
        after(900ms, [this, id] {
            // Until well after the last query (an idle connection kept open would trickle on).
            const double last = world_.queryAtMs.empty() ? 0 : world_.queryAtMs.back();
            if (connections_[id].closed || now_ - origin > ms(last + 30000))
                return;
            Policy::Actions actions;
            policy_.setupProgress(id, now_, actions);
            carryOut(actions);
            trickle(id);
        });
    }

    void closeConnection(Policy::ConnectionID id) {
        SimConnection& connection = connections_[id];
        // The owner's signal sends what the connection carried again, at no cost of a copy.
        if (dropping_)
            for (auto& [query, record] : queries_)
                if (record.liveOn.erase(id) && record.sent > 0) {
                    --record.sent;
                    --figures_.sends;
                }
        if (connection.closedByServer)
            return;
        if (connection.closed)
            return breaks("a connection closed twice");
        // No attempt in flight is thrown away while its query has time: only the owner's
        // signal, or a pool at its cap reclaiming a connection that has waited 2.5 s for
        // progress.
        // Waiting since its last progress, or since the first request sent after it (or
        // still carried): the time it has had to show life.
        Time waitingSince = Time::max();
        for (const auto& [query, sentAt] : connection.sentAt)
            if (sentAt >= connection.lastProgress || (queries_[query].liveOn.contains(id) && !queries_[query].ended))
                waitingSince = std::min(waitingSince, sentAt);
        for (const auto& [query, sentAt] : connection.sentAt) {
            const SimQuery& record = queries_[query];
            if (record.ended || !record.liveOn.contains(id) || now_ >= record.deadline() || dropping_)
                continue;
            if (now_ - std::max(connection.lastProgress, waitingSince) < 2500ms)
                breaks("connection " + std::to_string(id) + " closed under query " + std::to_string(query) +
                       " with time left");
        }
        if (!dropping_) {
            connection.ghost = true;
            connection.closedAt = now_;
            connection.closedOnEvidence = connection.ready ? evidenceOfDeath(id, waitingSince) : setupSeemsDead(id);
            for (const auto& [query, record] : queries_)
                if (!record.ended && record.liveOn.contains(id))
                    connection.carriedWhenClosed.insert(query);
        }
        connection.closed = true;
    }

    // Evidence that a connection is dead: asked (a probe; HTTP/1.1, which cannot probe, its
    // oldest request) and unanswered for longer than any answer the path has shown needs;
    // before any answer, for most of a query's lifetime, unless another connection made
    // progress since.
    bool evidenceOfDeath(Policy::ConnectionID id, Time waitingSince) const {
        const SimConnection& connection = connections_.at(id);
        const Time asked = world_.mode == Mode::http1 ? waitingSince : connection.askedAt;
        if (asked == Time::max())
            return false;
        Duration proof = 1s;
        if (longestShown_ != Duration::min()) {
            proof = std::max(proof, longestShown_ + 250ms);
        } else {
            bool lifeElsewhere = false;
            for (const auto& [other, record] : connections_)
                lifeElsewhere = lifeElsewhere || (other != id && record.lastProgress > asked);
            if (!lifeElsewhere)
                proof = 5s;
        }
        return now_ - asked >= proof;
    }

    // A setup seems dead once it has run more than twice as long as any setup that completed,
    // one started after it among them; before any setup completed, a stalled setup and a
    // slow one look alike.
    bool setupSeemsDead(Policy::ConnectionID id) const {
        const SimConnection& setup = connections_.at(id);
        bool laterDone = false;
        for (const auto& [other, record] : connections_)
            laterDone = laterDone || (record.openedAt > setup.openedAt && record.ready);
        return longestSetup_ == Duration{} || (laterDone && now_ - setup.openedAt > 2 * longestSetup_);
    }

    void sendQuery(Policy::ConnectionID id, Policy::QueryID query, bool copy) {
        SimConnection& connection = connections_[id];
        SimQuery& record = queries_[query];
        if (connection.closedByServer)
            return;  // the policy hears of it a moment later
        if (!connection.ready || connection.closed)
            return breaks("a query sent on a connection not set up");
        if (record.ended)
            return breaks("a query sent after it ended");
        if (connection.tookTimeout)
            return breaks("a query sent on a connection where one timed out without progress");
        if (connection.goAwayHeard)
            return breaks("a query sent on a connection going away");
        if (copy)
            ++figures_.copies;
        ++figures_.sends;
        if (connection.limitKnown)
            connection.sentKnowingLimit.insert(query);
        if (!record.firstOn)
            record.firstOn = id;
        if (++record.sent > 2)
            return breaks("query " + std::to_string(query) + " sent a third time");
        if (record.sent == 2)
            record.spentAt = std::min(record.spentAt, now_);
        record.liveOn.insert(id);
        connection.sentAt[query] = now_;
        strikeFault();
        if (silentNow(connection))
            return;
        if (connection.reset) {
            after(oneWay(id), [this, id] { serverCloses(id); });
            return;
        }
        after(oneWay(id), [this, id, query] { arrive(id, query); });
    }

    void serverCloses(Policy::ConnectionID id) {
        SimConnection& connection = connections_[id];
        if (connection.closed)
            return;
        connection.closed = true;
        connection.closedByServer = true;
        note("c" + std::to_string(id) + " closed by the server");
        after(oneWay(), [this, id] { reportClosed(id); });
    }

    void reportClosed(Policy::ConnectionID id) {
        connections_[id].closeReported = true;
        // What it carried is lost: going again is no copy.
        for (auto& [query, record] : queries_)
            if (!record.ended && record.liveOn.erase(id) && record.sent > 0)
                --record.sent;
        Policy::Actions actions;
        policy_.closed(id, now_, actions);
        carryOut(actions);
    }

    void arrive(Policy::ConnectionID id, Policy::QueryID query) {
        SimConnection& connection = connections_[id];
        if (gone(connection) || connection.silent || connection.goAwaySent)
            return;  // after GOAWAY the server takes nothing more: lost with the close
        ++connection.received;
        if (world_.silentOnQuery > 0 && connection.index == world_.silentConnection &&
            connection.received == world_.silentOnQuery) {
            note("c" + std::to_string(id) + " falls silent");
            connection.silent = true;
            return;
        }
        // A request the server drops while the connection lives: its first attempt only.
        if ((world_.dropAllOnFirst && connection.index == 0) ||
            (world_.dropEvery > 0 && query % std::size_t(world_.dropEvery) == std::size_t(world_.dropEvery - 1) &&
             queries_[query].firstOn == id)) {
            note("q" + std::to_string(query) + " dropped on c" + std::to_string(id));
            return;
        }
        if (world_.goAwayAfter > 0 && connection.received == world_.goAwayAfter && !connection.ghost) {
            connection.goAwaySent = true;
            after(back(id), [this, id] {
                SimConnection& leaving = connections_[id];
                if (leaving.closed || leaving.silent)
                    return;
                leaving.goAwayHeard = true;
                Policy::Actions actions;
                policy_.goingAway(id, now_, actions);
                carryOut(actions);
            });
        }
        if (world_.mode == Mode::http2) {
            const std::size_t seen = connection.refusedSoFar++;
            bool refuse = connection.streams >= world_.streamLimit;
            if (refuse && world_.refusing == Refusing::none && connection.sentKnowingLimit.contains(query))
                ++figures_.refusalsPastTheRace;
            refuse = refuse || (world_.refusing == Refusing::everyStream) ||
                     (world_.refusing == Refusing::firstEight && totalRefusable_++ < 8) ||
                     (world_.refusing == Refusing::everySecond && seen % 2 == 0);
            if (refuse) {
                after(back(id), [this, id, query] {
                    if (connections_[id].closed || connections_[id].silent)
                        return;
                    connections_[id].sentAt.erase(query);
                    --queries_[query].sent;
                    --figures_.sends;
                    queries_[query].liveOn.erase(id);
                    Policy::Actions actions;
                    policy_.refused(id, query, connections_[id].limitKnown ? world_.streamLimit : 0, now_, actions);
                    carryOut(actions);
                });
                return;
            }
            ++connection.streams;
            connection.atServer.insert(query);
        }
        double service = serviceOf(query);
        if (world_.serverSlots > 0) {
            service += world_.growMs * double(inService_);
            ++inService_;
        }
        ++connection.pending;
        Time done = now_ + ms(service);
        if (world_.inOrder || world_.mode == Mode::http1) {
            done = std::max(done, connection.busyUntil + ms(0.01));
            connection.busyUntil = done;
        }
        at(done - origin, [this, id, query] {
            if (world_.serverSlots > 0)
                --inService_;
            strikeFault();
            SimConnection& connection = connections_[id];
            if (connection.atServer.erase(query) && connection.streams > 0)
                --connection.streams;
            --connection.pending;
            if (connection.silent || gone(connection))
                return;
            after(back(id), [this, id, query] { reply(id, query); });
            closeIfAwayAndEmpty(id);
        });
    }

    double serviceOf(Policy::QueryID query) const {
        if (world_.slowEvery > 0 && query % std::size_t(world_.slowEvery) == std::size_t(world_.slowEvery - 1))
            return world_.slowMs;
        return world_.serviceMs;
    }

    // After GOAWAY the server closes the connection once it has answered what it took; the
    // close reaches us after those answers.
    void closeIfAwayAndEmpty(Policy::ConnectionID id) {
        SimConnection& connection = connections_[id];
        if (!connection.goAwaySent || connection.pending > 0 || connection.ghost)
            return;
        after(back(id), [this, id] {
            SimConnection& closing = connections_[id];
            if (closing.closed)
                return;
            closing.closed = closing.closedByServer = true;
            note("c" + std::to_string(id) + " closed by the server after GOAWAY");
            reportClosed(id);
        });
    }

    void reply(Policy::ConnectionID id, Policy::QueryID query) {
        SimConnection& connection = connections_[id];
        SimQuery& record = queries_[query];
        if (connection.ghost && !connection.silent && !connection.closedOnEvidence &&
            connection.carriedWhenClosed.contains(query))
            record.ghostAnswerAt = std::min(record.ghostAnswerAt, now_);
        if (connection.closed)
            return;
        // DoT drops a cancelled attempt's ID and HTTP/2 resets its stream: its reply never
        // reaches the policy. An HTTP/1.1 reply still coming is read, and frees the connection.
        if ((record.ended || !record.liveOn.contains(id)) && world_.mode != Mode::http1)
            return;
        const Time sentAt = connection.sentAt[query];
        Policy::Actions actions;
        const bool deliver = policy_.answered(id, query, now_, actions);
        connection.lastProgress = now_;
        connection.askedAt = Time::max();
        // After its deadline only while the pool's timer, late, has not ended it yet.
        const bool wanted = !record.ended && record.liveOn.contains(id) &&
                            (now_ < record.deadline() || world_.lateTimerMs > 0);
        if (deliver != wanted)
            return breaks(std::string(deliver ? "a reply delivered that nobody waits for" : "a reply dropped") +
                          " (query " + std::to_string(query) + ")");
        if (deliver) {
            noteSample(now_ - sentAt);
            endQuery(query, true, Policy::Failure::timeout);
        }
        carryOut(actions);
    }

    void probe(Policy::ConnectionID id, std::uint64_t number) {
        SimConnection& connection = connections_[id];
        if (connection.closedByServer)
            return;
        if (!connection.ready || connection.closed)
            return breaks("a probe on a connection not set up");
        const Time sentAt = now_;
        ++figures_.probes;
        connection.askedAt = std::min(connection.askedAt, now_);
        if (silentNow(connection) || world_.probeIgnored)
            return;
        Time answerAt = now_ + oneWay(id) + ms(1);
        if (world_.inOrder)
            answerAt = std::max(answerAt, connection.busyUntil);
        at(answerAt - origin, [this, id, sentAt, number] {
            after(back(id), [this, id, sentAt, number] { probeAnswer(id, sentAt, number); });
        });
    }

    void probeAnswer(Policy::ConnectionID id, Time sentAt, std::uint64_t number) {
        {
            SimConnection& connection = connections_[id];
            strikeFault();
            if (silentNow(connection))
                return;
            connection.lastProgress = now_;
            connection.askedAt = Time::max();
            Policy::Actions actions;
            policy_.probeAnswered(id, number, now_, actions);
            noteSample(now_ - sentAt);
            carryOut(actions);
        }
    }

    void noteSample(Duration sample) {
        smallest_ = std::min(smallest_, sample);
        largest_ = std::max(largest_, sample);
        longestShown_ = std::max(longestShown_, sample);
        // The smoothed round trip is a mean of samples: outside their range it took in
        // something else (a setup, a byte).
        const Duration srtt = policy_.smoothedRoundTrip();
        if (srtt == Duration{})
            return;
        if (srtt + 1ms < smallest_ || srtt > largest_ + 1ms)
            breaks("the smoothed round trip " + std::to_string(msOf(srtt)) + " ms lies outside the samples [" +
                   std::to_string(msOf(smallest_)) + ", " + std::to_string(msOf(largest_)) + "] ms");
    }

    void endQuery(Policy::QueryID id, bool answered, Policy::Failure failure) {
        SimQuery& query = queries_[id];
        if (query.ended)
            return breaks("query " + std::to_string(id) + " ended twice");
        query.ended = true;
        query.answered = answered;
        if (answered) {
            ++figures_.answered;
            const double since = msOf(now_ - origin) - std::max(world_.faultAtMs, 0.0);
            if (since >= 0 && !firstAfterFault_)
                firstAfterFault_ = since;
            return;
        }
        ++figures_.failed;
        const Duration age = now_ - query.submitted;
        if (failure == Policy::Failure::timeout) {
            if (age < 6s || age > 6500ms)
                breaks("query " + std::to_string(id) + " timed out after " + std::to_string(msOf(age)) + " ms");
            // Invariant 5: a connection carrying it without progress since (for longer than any
            // retransmission timeout) takes no new query.
            for (const auto connection : query.liveOn) {
                SimConnection& record = connections_[connection];
                if (record.lastProgress <= record.sentAt[id] && now_ - record.sentAt[id] >= 2s)
                    record.tookTimeout = true;
            }
        } else if (failure == Policy::Failure::refused) {
            if (world_.refusing == Refusing::none)
                breaks("query " + std::to_string(id) + " failed as refused by a server that refuses nothing");
        } else if (!world_.reset && !(world_.stallFromMs >= 0) && !(world_.refuseFromMs >= 0)) {
            breaks("query " + std::to_string(id) + " failed with a connection error on a path without one");
        }
        query.liveOn.clear();
    }

    // After the schedule: each query ended; those the healed server could answer, answered.
    void checkEnd() {
        for (std::size_t i = 0; i < world_.queryAtMs.size(); ++i) {
            const SimQuery& query = queries_[i];
            if (!query.ended)
                return breaks("query " + std::to_string(i) + " never ended");
            if (!query.answered)
                checkNoRegret(i);
            if (broken_)
                return;
            if (!query.answered && answerable(i))
                return breaks("query " + std::to_string(i) + " (at " + std::to_string(world_.queryAtMs[i]) +
                              " ms) not answered though the server could answer it");
        }
    }

    // No regret: a query that failed would not have been answered before its deadline by an
    // attempt the policy closed under it, nor on a setup the policy gave up that would have
    // completed while the query had an attempt to spare.
    void checkNoRegret(std::size_t index) {
        const SimQuery& query = queries_[index];
        if (query.ghostAnswerAt < query.deadline())
            return breaks("query " + std::to_string(index) + " failed, but the attempt the policy closed under it " +
                          "would have been answered at " + std::to_string(msOf(query.ghostAnswerAt - origin)) + " ms");
        if (world_.refusing != Refusing::none || world_.serverSlots > 0)
            return;
        for (const GhostSetup& setup : ghostSetups_) {
            const SimConnection& connection = connections_.at(setup.connection);
            if (connection.silent || connection.reset)
                continue;
            const Time answerAt = setup.readyAt + roundTripAtMost() + ms(serviceOf(index)) + 1ms;
            if (query.submitted <= setup.readyAt && setup.readyAt < query.spentAt && answerAt < query.deadline())
                return breaks("query " + std::to_string(index) + " failed, but the setup of connection " +
                              std::to_string(setup.connection) + " the policy gave up would have been done at " +
                              std::to_string(msOf(setup.readyAt - origin)) + " ms, in time for it");
        }
    }

    // Whether a working server and a new connection would answer the query well within its
    // lifetime: its own answer and the server quick, the link not slower than a round trip
    // of a second, no refusals, no slow setup, stall or fault from a second before it (2.5 s
    // for setups) to its end, no in-order server holding it behind a slow one.
    bool answerable(std::size_t index) const {
        const double submitted = world_.queryAtMs[index];
        if (world_.holdMs + 2 * (world_.oneWayMs + world_.jitterMs) > 1000 || world_.refusing != Refusing::none ||
            world_.serverSlots > 0)
            return false;
        if (world_.refuseFromMs >= 0 && submitted + 6000 > world_.refuseFromMs && submitted < world_.refuseUntilMs + 2500)
            return false;
        if (world_.slowEvery > 0 && (world_.slowMs > 1000 || world_.inOrder))
            return false;
        if (world_.serviceMs > 1000 || (world_.slowSetupMs > 1000 && world_.slowSetups == 0) || world_.firstBytesMs > 1000)
            return false;
        // The first connections' slow setups, and a stall, with the time a new connection
        // needs to be tried after them. Where every connection the pool holds at once may be
        // a slow one, and a slow setup with its answer outlasts a query, they are met
        // whenever they are opened (a first query long after the start too): only giving up
        // setups quicker than a slow handshake needs would answer the queries then.
        const double slowAnswer = 6 * world_.oneWayMs + world_.setupMs + world_.slowSetupMs + world_.serviceMs +
                                  world_.holdMs * (world_.holdSetup ? 2 : 1);
        const bool slowBlocks = world_.cap <= std::size_t(world_.slowSetups) && slowAnswer > 6000;
        const double slowUntil = slowBlocks ? lastSlowOpenedMs_ : 0;
        if (world_.slowSetupMs > 0 && submitted < slowUntil + world_.slowSetupMs + 2500)
            return false;
        if (world_.stallFromMs >= 0 && submitted + 6000 > world_.stallFromMs && submitted < world_.stallUntilMs + 2500)
            return false;
        // A pool of one connection has no room beside it: a setup that never completes holds
        // it for the 12 s a setup is given (of two, one, while the other may be the silent
        // one), and a silent connection is known dead only once its probe went unanswered
        // for longer than the path has shown it needs (most of a query's lifetime before it
        // showed any answer); a slow setup it waits for is met whenever it comes.
        if (world_.cap <= 2 && lastStalledOpenedMs_ >= 0 && submitted + 6000 > lastStalledOpenedMs_ &&
            submitted < lastStalledOpenedMs_ + 12000 + 2500)
            return false;
        if (world_.cap == 1 && world_.faultAtMs >= 0 && std::abs(submitted - world_.faultAtMs) < 6000)
            return false;
        // A dropped request is copied at its hedge time (at most half its lifetime after it
        // went out, which may be after a setup), on a connection that may need a setup first.
        const bool dropped = (world_.dropEvery > 0 && index % std::size_t(world_.dropEvery) ==
                                                          std::size_t(world_.dropEvery - 1)) ||
                             world_.dropAllOnFirst;
        if (dropped && 3000 + 10 * (world_.oneWayMs + world_.jitterMs) + 2 * world_.setupMs + world_.serviceMs +
                               world_.lateTimerMs > 5500)
            return false;
        // Only a later request's answer tells a dropped request from a slow one (left its own
        // time): one must follow soon enough for its answer to come by the hedge time.
        if (dropped) {
            bool followed = false;
            for (const double other : world_.queryAtMs)
                followed = followed || (other > submitted && other < submitted + 2000);
            if (!followed)
                return false;
        }
        // Its copy needs another connection than its own: of a few, each may be held by requests
        // whose copies went out (dropped too, or not yet answered).
        if (dropped && world_.cap <= 3)
            return false;
        // The connection that falls silent at its first requests may be the one opened for a
        // query's copy (where the copies of another silence go).
        if (silentOpenedMs_ >= 0 && std::abs(submitted - silentOpenedMs_) < 6000)
            return false;
        // Nor for the successor of a connection going away. A connection answering its probes
        // but no request looks like a server slow on the requests it carries, which are left
        // their own time: only the copies of requests passed over by later answers leave it.
        if ((world_.cap == 1 && world_.goAwayAfter > 0) || world_.dropAllOnFirst)
            return false;
        // Two connections, one answering no request and the other dropping some: the copies of
        // its requests, dropped too, hold the first until their deadlines.
        if (world_.dropAllOnFirst && world_.dropEvery > 0 && world_.cap <= 2)
            return false;
        // Nor for a copy beside a connection that answers probes but no request (it gives way
        // only once requests timed out on it and it carries nothing).
        if (world_.cap == 1 && (world_.dropAllOnFirst || world_.dropEvery > 0 || world_.silentOnQuery > 0))
            return false;
        if (world_.cap == 1)
            for (const double opened : slowOpenedMs_)
                if (opened > submitted - world_.slowSetupMs - 2500 && opened < submitted + 6000)
                    return false;
        // Slow setups met during its life: each costs up to the 2 s a setup is given before
        // another starts beside it.
        std::size_t slowMet = 0;
        for (const double opened : slowOpenedMs_)
            slowMet += opened > submitted - world_.slowSetupMs && opened < submitted + 6000 ? 1 : 0;
        const double afterSlow = 2000.0 * double(slowMet) + 6 * world_.oneWayMs + world_.setupMs + world_.serviceMs +
                                 world_.holdMs * (world_.holdSetup ? 2 : 1);
        if (slowMet > 0 && afterSlow > 5500)
            return false;
        if (world_.cap == 1 && world_.faultAtMs >= 0 && !answerShownBeforeFault_ &&
            std::abs(submitted - world_.faultAtMs) < 6000 + 2500)
            return false;
        if (world_.faultAtMs >= 0 && submitted < world_.faultAtMs + 1000 && submitted + 6000 > world_.faultAtMs &&
            !world_.hedged)
            return false;
        if (world_.dropAtMs >= 0 && std::abs(submitted - world_.dropAtMs) < 1000)
            return false;
        // A network change after a fault closes the connections with the copies that were to
        // answer a query sent into the fault: what is left of its life must hold a new setup
        // and an answer.
        if (world_.dropAtMs >= 0 && world_.faultAtMs >= 0 && world_.faultAtMs < world_.dropAtMs &&
            submitted < world_.dropAtMs) {
            const double afresh = 6 * world_.oneWayMs + world_.setupMs + world_.holdMs + world_.serviceMs;
            if (submitted + 6000 - world_.dropAtMs < afresh + 250)
                return false;
        }
        // The queries of a burst larger than the pool carries at once may wait their turn out.
        std::size_t near = 0;
        for (const double other : world_.queryAtMs)
            near += std::abs(other - submitted) < 2000 ? 1 : 0;
        std::size_t perConnection =
            world_.mode == Mode::http1 ? 1 : (world_.mode == Mode::http2 ? std::min<std::size_t>(100, world_.streamLimit) : 128);
        // A server sending GOAWAY after a few requests takes no more on the connection, and its
        // successor needs a setup.
        if (world_.goAwayAfter > 0) {
            perConnection = std::min(perConnection, std::size_t(world_.goAwayAfter));
            if (std::find(world_.queryAtMs.begin(), world_.queryAtMs.end(), submitted) - world_.queryAtMs.begin() >
                    std::ptrdiff_t(world_.goAwayAfter) &&
                6 * world_.oneWayMs + world_.setupMs > 250)
                return world_.hedged;
        }
        return world_.hedged || near <= perConnection * world_.cap / 2;
    }

    const World world_;
    Policy policy_;
    std::priority_queue<Event> events_;
    std::uint64_t order_ = 0;
    Time now_ = origin;
    Time nextTick_ = Time::max();
    std::map<std::size_t, SimQuery> queries_;
    std::map<Policy::ConnectionID, SimConnection> connections_;
    std::optional<Time> lastOpenWhileNoneReady_;
    bool faultStruck_ = false;
    bool answerShownBeforeFault_ = false;
    double lastStalledOpenedMs_ = -1;
    std::vector<double> slowOpenedMs_;
    double silentOpenedMs_ = -1;
    std::optional<Time> lastRefusedOpen_;
    bool refusalHeard_ = false;
    std::optional<std::size_t> firstReady_;  // the number of the first connection set up
    double lastSlowOpenedMs_ = 0;
    bool setupsFailing_ = false;
    Time lastReadyAt_ = origin;
    bool dropping_ = false;
    bool networkChanged_ = false;
    std::size_t totalRefusable_ = 0;
    std::mt19937_64 random_;

    struct GhostSetup {
        Policy::ConnectionID connection;
        Time readyAt;
    };
    std::vector<GhostSetup> ghostSetups_;
    Duration longestSetup_{};
    int inService_ = 0;
    Duration smallest_ = Duration::max();
    Duration largest_ = Duration::min();
    Duration longestShown_ = Duration::min();  // the slowest answer on this network
    Figures figures_;
    std::optional<double> firstAfterFault_;
    bool broken_ = false;
    int spins_ = 0;
    std::string why_;
};

std::vector<double> evenly(int count, double fromMs, double everyMs) {
    std::vector<double> moments;
    for (int i = 0; i < count; ++i)
        moments.push_back(fromMs + everyMs * i);
    return moments;
}

std::vector<double> together(int count, double atMs) {
    return std::vector<double>(std::size_t(count), atMs);
}

// Warm-up queries, then more around a moment.
std::vector<double> warmThen(std::vector<double> later) {
    std::vector<double> moments = {0, 100};
    moments.insert(moments.end(), later.begin(), later.end());
    return moments;
}

// What a row must show beyond the invariants.
struct Expect {
    bool healthy = false;  // at most 1.05 upstream attempts per query
    std::size_t maxOpened = 0;  // connections opened in all (0: no bound but the cap's)
    std::size_t minAnswered = 0;
    std::size_t maxProbes = 0;  // 0: no bound
};

struct Row {
    std::string shape;
    World world;
    Expect expect;
};

// Every shape of the fault list that the policy sees, for each transport where it applies.
std::vector<Row> shapeRows() {
    std::vector<Row> rows;
    for (const Mode mode : {Mode::dot, Mode::http2, Mode::http1}) {
        const auto add = [&rows, mode](std::string shape, World world, Expect expect = {}) {
            world.mode = mode;
            if (mode == Mode::http1 && world.cap == 4)
                world.cap = 32;
            rows.push_back({std::string(nameOf(mode)) + ": " + std::move(shape), std::move(world), expect});
        };
        for (const double extra : {0.0, 250.0, 400.0}) {
            const std::string path = " (+" + std::to_string(int(extra)) + " ms each way)";
            add("1 silent at the first query" + path,
                {.oneWayMs = 0.5 + extra, .faultAtMs = 150, .queryAtMs = warmThen(evenly(10, 150, 1000))});
            add("1 silent after many" + path,
                {.oneWayMs = 0.5 + extra, .faultAtMs = 5000, .queryAtMs = warmThen(evenly(40, 200, 250))});
            add("1 silent under 300 in flight" + path,
                {.oneWayMs = 0.5 + extra, .serviceMs = 300, .faultAtMs = 2100,
                 .queryAtMs = warmThen(together(300, 2000))});
            // The burst's connections answered a part of it before they fell silent, idle ones
            // too, or only those carrying queries: the queries in flight are answered on
            // copies, and a copy spent on a connection as silent is lost. Where the copies of
            // 300 fit in their lifetime: not over HTTP/1.1; over 400 ms, not with every
            // connection silent (new ones need a setup after the silent ones give way), nor
            // on the one HTTP/2 connection spared (two rounds of 100 streams).
            for (const bool spareIdle : {false, true})
                if (mode == Mode::dot ? (extra < 400 || spareIdle) : (mode == Mode::http2 && extra < 400))
                    add(std::string(spareIdle ? "1 busy ones silent" : "1 all silent") + " under 300 in flight, hedged" + path,
                        {.oneWayMs = 0.5 + extra, .serviceMs = 1, .slowMs = 300, .slowEvery = 2,
                         .faultAtMs = 2050 + 4 * extra, .spareIdle = spareIdle, .hedged = true,
                         .queryAtMs = warmThen(together(300, 2000))});
        }
        add("2 stalled in the middle of a reply", {.faultAtMs = 1000, .queryAtMs = warmThen(evenly(12, 1000, 500))});
        add("3 reset after the request",
            {.faultAtMs = 1000, .reset = true, .queryAtMs = warmThen(evenly(12, 1000, 500))});
        for (const double slow : {1500.0, 2500.0, 3500.0, 4500.0, 5500.0})
            add("4 one request slow " + std::to_string(int(slow)) + " ms",
                {.slowMs = slow, .slowEvery = 5, .queryAtMs = warmThen(evenly(10, 200, 300))},
                {.minAnswered = 12});
        if (mode == Mode::dot) {
            for (const double slow : {3500.0, 4500.0})
                add("5 in-order server, one slow query " + std::to_string(int(slow)) + " ms",
                    {.slowMs = slow, .slowEvery = 4, .inOrder = true, .queryAtMs = warmThen(evenly(8, 200, 200))});
            add("6 probe never answered, replies slow",
                {.serviceMs = 2500, .probeIgnored = true, .queryAtMs = warmThen(evenly(6, 200, 700))});
        }
        for (const double hold : {2200.0, 2500.0, 3000.0, 3500.0, 4000.0, 5000.0})
            for (const bool setup : {false, true}) {
                const std::string what =
                    "7 every reply held " + std::to_string(int(hold)) + " ms" + (setup ? " with the handshake" : "");
                // Every answer that can arrive within its deadline: with the handshake held too,
                // the first query's setup and answer outlast it from 3 s on.
                const bool firstLost = setup && hold >= 3000;
                add(what + ", 5 in a row", {.holdMs = hold, .holdSetup = setup, .queryAtMs = evenly(5, 0, 6500)},
                    {.minAnswered = firstLost ? 4u : 5u});
                add(what + ", 20 at once", {.holdMs = hold, .holdSetup = setup, .queryAtMs = together(20, 0)},
                    {.minAnswered = firstLost ? 0u : 20u});
            }
        add("8 replies 0.1 and 3.5 s late, out of order",
            {.serviceMs = 100, .slowMs = 3500, .slowEvery = 2, .queryAtMs = evenly(30, 0, 100)},
            {.minAnswered = 30});
        for (const double slow : {1000.0, 2500.0, 3500.0, 4500.0, 6000.0})
            add("9 handshake " + std::to_string(int(slow)) + " ms",
                {.slowSetupMs = slow, .queryAtMs = evenly(8, 0, 1000)}, {.healthy = true, .minAnswered = slow < 6000 ? 8u : 7u});
        add("10 handshake never completes for 10 s",
            {.stallFromMs = 0, .stallUntilMs = 10000, .queryAtMs = evenly(20, 0, 1000)});
        add("11 handshake trickles", {.stallFromMs = 0, .stallUntilMs = 1, .trickle = true, .queryAtMs = evenly(10, 0, 1000)});
        add("12 bytes but no progress",
            {.faultAtMs = 1000, .trickleLive = true, .queryAtMs = warmThen(evenly(12, 1000, 500))}, {.minAnswered = 14});
        add("13 first silence of a fresh connection (+250 ms setup flights)",
            {.oneWayMs = 250, .faultAtMs = 50, .oneConnection = true, .queryAtMs = warmThen(evenly(8, 1500, 700))});
        for (const int count : {100, 500})
            add("14 every connection silent, " + std::to_string(count) + " queries",
                {.faultAtMs = 3000, .queryAtMs = warmThen(evenly(count, 3000, 4000.0 / count))});
        add("15 burst of 2000 with replies 1.5 s late", {.holdMs = 1500, .queryAtMs = together(2000, 0)},
            {.healthy = true, .maxOpened = mode == Mode::http1 ? 32u : 4u});
        if (mode == Mode::http2) {
            std::vector<double> bursts;
            for (const double start : {0.0, 3000.0, 6000.0})
                for (int i = 0; i < 50; ++i)
                    bursts.push_back(start);
            add("16 stream limit 10, bursts of 50", {.streamLimit = 10, .queryAtMs = bursts},
                {.healthy = true, .minAnswered = 150});
            // The first two setups slow: the queries waiting for them go out together on the
            // third, before the server's limit reached us, and again on the first when it is
            // set up; the refusals come one by one, each leaving fewer streams open, and all
            // are the opening race's.
            add("16 stream limit 5, queries waiting for slow setups",
                {.oneWayMs = 344, .slowSetupMs = 4150, .slowSetups = 2, .streamLimit = 5,
                 .queryAtMs = evenly(33, 0, 150)});
            add("17 refusing the first 8 streams", {.refusing = Refusing::firstEight, .queryAtMs = evenly(12, 0, 300)});
            add("17 refusing every stream", {.refusing = Refusing::everyStream, .queryAtMs = evenly(20, 0, 300)});
            add("17 refusing every second stream", {.refusing = Refusing::everySecond, .queryAtMs = evenly(20, 0, 300)});
        }
        if (mode == Mode::http1) {
            add("18 2.2 s link, 20 at once", {.holdMs = 2200, .holdSetup = true, .queryAtMs = together(20, 0)});
            // As many at once as the pool has connections (a shard's part of the cap): each
            // waits for a setup over the slow link, none lost to a connection giving way.
            for (const double hold : {2200.0, 2500.0})
                add("18 " + std::to_string(int(hold)) + " ms link, 8 at once, a cap of 8",
                    {.holdMs = hold, .holdSetup = true, .queryAtMs = together(8, 0), .cap = 8});
            add("22 overloaded server",
                {.serviceMs = 100, .serverSlots = 32, .growMs = 2, .queryAtMs = evenly(600, 0, 5)},
                {.healthy = true, .minAnswered = 600});
        }
        add("20 the owner's signal", {.dropAtMs = 1000, .queryAtMs = evenly(10, 0, 250)},
            {.healthy = true, .minAnswered = 10});
        // Nothing learned on the old network holds on the new one: the round trips it times
        // are the new path's.
        add("20 the owner's signal, a shorter path after it",
            {.oneWayMs = 300, .dropAtMs = 3000, .oneWayAfterDropMs = 0.5, .queryAtMs = evenly(20, 0, 500)},
            {.healthy = true, .minAnswered = 20});
        for (const double extra : {0.0, 250.0})
            add("23 silent at the first query of a fresh connection (+" + std::to_string(int(extra)) + " ms each way)",
                {.oneWayMs = 0.5 + extra, .silentOnQuery = 1, .queryAtMs = evenly(8, 0, 700)}, {.minAnswered = 8});
        add("24 every second request dropped, sequential", {.dropEvery = 2, .queryAtMs = evenly(12, 0, 500)},
            {.minAnswered = 12});
        // A connection that answers its probes is asked less and less often.
        add("24 every second request dropped, 10 a second", {.dropEvery = 2, .queryAtMs = evenly(100, 0, 100)},
            {.minAnswered = 100, .maxProbes = 14});
        // The first setup completes and the queries after it are answered: those submitted
        // within 6 s of its end, at every cap.
        for (const std::size_t cap : {std::size_t(1), std::size_t(4)}) {
            if (mode == Mode::http1 && cap == 1)
                continue;
            const std::string atCap = ", a cap of " + std::to_string(mode == Mode::http1 ? 32 : cap);
            for (const double slow : {8000.0, 10000.0})
                add("25 handshakes of " + std::to_string(int(slow / 1000)) + " s" + atCap,
                    {.slowSetupMs = slow, .queryAtMs = evenly(24, 0, 1000), .cap = cap},
                    {.minAnswered = std::size_t(24 - slow / 1000 + 5)});
            add("25 first handshake bytes at exactly 6 s" + atCap,
                {.firstBytesMs = 6000, .queryAtMs = evenly(24, 0, 1000), .cap = cap}, {.minAnswered = 23});
        }
        if (mode == Mode::http1) {
            // A shard's part of the cap: the busy connections are kept until their answers.
            for (const double hold : {3500.0, 5000.0})
                add("26 every reply held " + std::to_string(int(hold)) + " ms, 8 at once, a cap of 8",
                    {.holdMs = hold, .queryAtMs = together(8, 0), .cap = 8}, {.minAnswered = 8});
            for (const double slow : {1500.0, 4000.0})
                for (const int burst : {20, 50})
                    add("27 burst of " + std::to_string(burst) + " into an empty pool, handshakes " +
                            std::to_string(int(slow)) + " ms",
                        {.slowSetupMs = slow, .queryAtMs = together(burst, 0)},
                        {.maxOpened = 32, .minAnswered = std::size_t(burst)});
        }
        add("28 every connection closed by the server as a burst arrives",
            {.faultAtMs = 2000, .reset = true, .queryAtMs = warmThen(together(20, 2000))}, {.minAnswered = 22});
        if (mode == Mode::http2)
            add("GOAWAY after every 10 requests", {.goAwayAfter = 10, .queryAtMs = evenly(50, 0, 100)},
                {.minAnswered = 50});
        add("connects refused for 3 s", {.refuseFromMs = 0, .refuseUntilMs = 3000, .queryAtMs = evenly(20, 0, 500)},
            {.minAnswered = 14});
        add("replies jittered by up to 300 ms", {.jitterMs = 300, .queryAtMs = evenly(100, 0, 50)},
            {.healthy = true, .minAnswered = 100});
        add("timers up to 300 ms late, a silence", {.faultAtMs = 2000, .lateTimerMs = 300,
                                                   .queryAtMs = warmThen(evenly(20, 2000, 250))});
        add("21 flapping", {.faultAtMs = 2000, .queryAtMs = evenly(500, 0, 20)});
    }
    return rows;
}

// A random composition of the shapes.
World compose(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto chance = [&random](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto between = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    World world;
    world.mode = static_cast<Mode>(random() % 3);
    world.cap = world.mode == Mode::http1 ? 2 + random() % 31 : 1 + random() % 6;
    world.oneWayMs = chance(0.3) ? between(0.5, 400) : 0.5;
    if (chance(0.2)) {
        world.holdMs = between(100, 5000);
        world.holdSetup = chance(0.5);
    }
    if (chance(0.25)) {
        world.slowSetupMs = between(500, 6500);
        world.slowSetups = int(random() % 3);
    }
    world.serviceMs = chance(0.2) ? between(1, 3500) : 1;
    if (chance(0.3)) {
        world.slowMs = between(1000, 5800);
        world.slowEvery = 2 + int(random() % 8);
    }
    world.inOrder = world.mode == Mode::dot && chance(0.2);
    world.probeIgnored = world.mode == Mode::dot && chance(0.2);
    if (chance(0.5)) {
        world.faultAtMs = between(0, 15000);
        world.reset = chance(0.3);
        world.oneConnection = chance(0.3);
        world.trickleLive = chance(0.3);
    }
    if (chance(0.25)) {
        world.stallFromMs = between(0, 10000);
        world.stallUntilMs = world.stallFromMs + between(500, 12000);
        world.trickle = chance(0.4);
    }
    if (world.mode == Mode::http2) {
        world.streamLimit = chance(0.3) ? 1 + random() % 20 : 100;
        world.refusing = chance(0.2) ? static_cast<Refusing>(random() % 4) : Refusing::none;
    }
    if (world.mode == Mode::http1 && chance(0.2)) {
        world.serverSlots = 1 + int(random() % 32);
        world.growMs = between(0, 5);
    }
    if (chance(0.1)) {
        world.dropAtMs = between(0, 15000);
        if (chance(0.3))
            world.oneWayAfterDropMs = chance(0.5) ? 0.5 : between(0.5, 400);
    }
    if (chance(0.1)) {
        world.silentConnection = random() % 3;
        world.silentOnQuery = 1 + int(random() % 3);
    }
    if (chance(0.1)) {
        world.dropEvery = 2 + int(random() % 3);
        world.dropAllOnFirst = world.mode == Mode::http2 && chance(0.3);
    }
    if (chance(0.05))
        world.firstBytesMs = between(3000, 6500);
    if (chance(0.15))
        world.jitterMs = between(0, 300);
    if (chance(0.15))
        world.lateTimerMs = between(0, 300);
    if (world.mode == Mode::http2 && chance(0.1))
        world.goAwayAfter = 5 + int(random() % 40);
    if (chance(0.05)) {
        world.refuseFromMs = between(0, 10000);
        world.refuseUntilMs = world.refuseFromMs + between(100, 5000);
    }
    world.seed = seed;
    const int queries = 1 + int(random() % (chance(0.1) ? 400 : 40));
    const double span = between(0, 20000);
    for (int i = 0; i < queries; ++i)
        world.queryAtMs.push_back(chance(0.3) ? std::floor(between(0, span) / 1000) * 1000 : between(0, span));
    std::sort(world.queryAtMs.begin(), world.queryAtMs.end());
    return world;
}

std::string describe(const World& w) {
    std::ostringstream text;
    text << nameOf(w.mode) << " cap " << w.cap << ", one way " << w.oneWayMs << " ms, hold " << w.holdMs
         << (w.holdSetup ? " (setup too)" : "") << ", slow setup " << w.slowSetupMs << " x" << w.slowSetups
         << ", service " << w.serviceMs << ", slow " << w.slowMs << " every " << w.slowEvery
         << (w.inOrder ? ", in order" : "") << (w.probeIgnored ? ", probe ignored" : "") << ", fault at "
         << w.faultAtMs << (w.reset ? " reset" : " silent") << (w.oneConnection ? " one" : " all") << ", stall "
         << w.stallFromMs << "-" << w.stallUntilMs << (w.trickle ? " trickling" : "") << ", streams "
         << w.streamLimit << " refusing " << int(w.refusing) << ", slots " << w.serverSlots << ", drop at "
         << w.dropAtMs << ", silent c" << w.silentConnection << " at request " << w.silentOnQuery << ", dropping every "
         << w.dropEvery << (w.dropAllOnFirst ? " and all on the first" : "") << ", first bytes " << w.firstBytesMs
         << ", jitter " << w.jitterMs << ", timers late " << w.lateTimerMs << ", GOAWAY after " << w.goAwayAfter
         << ", connects refused " << w.refuseFromMs << "-" << w.refuseUntilMs << ", " << w.queryAtMs.size()
         << " queries";
    return text.str();
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* value = ::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : otherwise;
}

}  // namespace

// Each shape on its own, on each transport: the invariants hold, and the figures show.
TEST(UpstreamConnectionPolicy, EveryShapeKeepsTheInvariants) {
    for (const Row& row : shapeRows()) {
        Simulation simulation(row.world);
        if (const char* only = ::getenv("UPSTREAM_POLICY_ROW"); only && row.shape.find(only) == std::string::npos)
            continue;
        const auto broken = simulation.run();
        const Figures& figures = simulation.figures();
        EXPECT_FALSE(broken) << row.shape << ": " << *broken;
        // The figures each row prints: at most one copy a query (checked per query as it is
        // sent), barely any where the server and the path are healthy; refusals only in the
        // opening race.
        EXPECT_LE(figures.upstreamPerQuery(), 2.0) << row.shape;
        if (row.expect.healthy)
            EXPECT_LE(figures.upstreamPerQuery(), 1.05) << row.shape;
        if (row.expect.maxOpened > 0)
            EXPECT_LE(figures.opened, row.expect.maxOpened) << row.shape;
        EXPECT_GE(figures.answered, row.expect.minAnswered) << row.shape;
        if (row.expect.maxProbes > 0)
            EXPECT_LE(figures.probes, row.expect.maxProbes) << row.shape;
        EXPECT_EQ(figures.refusalsPastTheRace, 0u) << row.shape;
        if (::getenv("UPSTREAM_POLICY_TABLE"))
            std::cout << row.shape << ": " << figures.answered << " answered, " << figures.failed << " failed, "
                      << figures.opened << " connections, " << figures.copies << " copies, " << figures.probes
                      << " probes, "
                      << figures.upstreamPerQuery() << " upstream per query" << std::endl;
    }
}

// Random compositions of the shapes, by the thousand; a failure names its seed.
// UPSTREAM_POLICY_BASE moves the run to other seeds.
TEST(UpstreamConnectionPolicy, RandomCompositionsOfTheShapesKeepTheInvariants) {
    const std::uint64_t only = fromEnvironment("UPSTREAM_POLICY_SEED", 0);
    const std::uint64_t count = only ? 1 : fromEnvironment("UPSTREAM_POLICY_SCHEDULES", 10000);
    const std::uint64_t base = fromEnvironment("UPSTREAM_POLICY_BASE", 0x5eed0000);
    std::size_t failures = 0;
    const std::size_t reported = fromEnvironment("UPSTREAM_POLICY_FAILURES", 5);
    for (std::uint64_t i = 0; i < count && failures < reported; ++i) {
        const std::uint64_t seed = only ? only : base + i;
        const World world = compose(seed);
        Simulation simulation(world);
        if (const auto broken = simulation.run()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << " (replay: UPSTREAM_POLICY_SEED=" << seed << "): " << *broken << "\n  "
                          << describe(world);
        }
    }
}

// The policy's own answers in a few plain moments, without a simulated server.
TEST(UpstreamConnectionPolicy, AnswersEventsWithActions) {
    struct Step {
        std::string label;
        Policy::Limits limits;
        std::function<void(Policy&, Policy::Actions&)> events;
        std::vector<Kind> expected;
    };
    Policy::Limits http1;
    http1.connections = 32;
    http1.share = http1.room = http1.roomWhileSettingUp = 1;
    http1.probing = Policy::Probing::none;
    const std::vector<Step> steps = {
        {"the first query opens a connection and waits for its setup",
         {},
         [](Policy& policy, Policy::Actions& actions) { policy.submit(1, origin, actions); },
         {Kind::open}},
        {"HTTP/1.1: a connection being set up is room for one request",
         http1,
         [](Policy& policy, Policy::Actions& actions) {
             for (Policy::QueryID id = 1; id <= 3; ++id)
                 policy.submit(id, origin, actions);
         },
         {Kind::open, Kind::open, Kind::open}},
        {"a setup past its limit gets a second connection beside it, not instead of it, after the limit it learned",
         {},
         [](Policy& policy, Policy::Actions& actions) {
             policy.submit(1, origin, actions);
             actions.clear();
             policy.tick(origin + 1s, actions);
             policy.tick(origin + 2s, actions);
         },
         {Kind::open}},
        {"a quiet connection is probed, then its request hedged on a second one",
         {},
         [](Policy& policy, Policy::Actions& actions) {
             policy.submit(1, origin, actions);
             policy.setupDone(1, 0, origin + 10ms, actions);
             actions.clear();
             policy.tick(origin + 1010ms, actions);
             policy.tick(origin + 2010ms, actions);
         },
         {Kind::probe, Kind::open}},
        {"a refusal sends the request again on the same connection once it has room (another opens meanwhile)",
         [] {
             Policy::Limits limits;
             limits.probing = Policy::Probing::ping;
             limits.room = limits.share = 100;
             return limits;
         }(),
         [](Policy& policy, Policy::Actions& actions) {
             policy.submit(1, origin, actions);
             policy.submit(2, origin, actions);
             policy.setupDone(1, 0, origin + 10ms, actions);
             actions.clear();
             policy.refused(1, 2, 1, origin + 20ms, actions);
             policy.answered(1, 1, origin + 30ms, actions);
         },
         {Kind::open, Kind::send}},
        {"the requests of a connection the server closed open a new connection at once",
         {},
         [](Policy& policy, Policy::Actions& actions) {
             policy.submit(1, origin, actions);
             policy.setupDone(1, 0, origin + 10ms, actions);
             actions.clear();
             policy.closed(1, origin + 20ms, actions);
         },
         {Kind::open}},
    };
    for (const Step& step : steps) {
        Policy policy(step.limits);
        Policy::Actions actions;
        step.events(policy, actions);
        std::vector<Kind> kinds;
        for (const auto& action : actions)
            kinds.push_back(action.kind);
        EXPECT_EQ(kinds, step.expected) << step.label;
    }
}

}  // namespace UpstreamConnectionPolicyTests
