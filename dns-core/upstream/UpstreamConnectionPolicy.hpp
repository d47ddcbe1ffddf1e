#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <unordered_map>
#include <vector>

// What one upstream pool (the connections to one server: DoT, DoH over HTTP/2 or over
// HTTP/1.1) does, as a plain state machine: the transport reports events (a connection's
// setup progressing or done, a reply matched to a query, a probe or PING answered, a
// refused stream, a close, the time) and carries out the actions it is answered with
// (open a connection, send a query or a copy of one on a connection, probe one, cancel an
// attempt, close a connection, fail a query). No clock and no socket: the time is always
// given, so the whole policy runs in virtual time in a simulation as well as on a timer.
//
// Doubt adds an attempt, never removes one. A connection waiting longer than its
// retransmission timeout (srtt + 4 rttvar of its server's round trips, as TCP times them)
// for progress is probed; a request that has seen no progress on its connection by its
// hedge time (the probe unanswered for another timeout, or at most half a query's lifetime
// after it went out) gets one copy on another connection, opened for it within the cap
// if need be, and the first keeps reading: the first answer wins, once. A handshake past
// its limit gets a second connection beside it in the same way. Progress, never bytes, is
// life: a complete reply matched to a request, an answered probe or PING. A connection on
// which a query timed out without progress takes no new query and closes once it carries
// nothing; so does one that made no progress for a query's lifetime. Round-trip samples
// come from matched replies and probe answers only (each attempt has its own send time);
// the setup time is a figure of its own, and a setup that outlasts its limit raises it.
class UpstreamConnectionPolicy {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using Duration = Clock::duration;
    using ConnectionID = std::uint32_t;
    using QueryID = std::uint64_t;

    // How a connection is asked for a sign of life.
    enum class Probing {
        query,  // a small query of its own on the connection (DoT)
        ping,   // a PING (HTTP/2)
        none,   // no way to ask about a request under way (HTTP/1.1): hedge at once
    };

    struct Limits {
        std::size_t connections = 4;  // open at once, being set up included
        // Queries on one connection before another one opens, and at most.
        std::size_t share = 32;
        std::size_t room = 128;
        // What a connection still in its setup counts as room for, until it reports its own
        // (HTTP/1.1: one request; HTTP/2: a conservative number of streams).
        std::size_t roomWhileSettingUp = 32;
        Duration lifetime = std::chrono::seconds(6);
        // A connection carrying nothing for this long closes (zero: never); keepOne: not the
        // last one.
        Duration idleLimit = std::chrono::seconds(20);
        bool keepOneIdle = false;
        Probing probing = Probing::query;
        // A cancelled attempt frees its room at once (DoT drops the ID, HTTP/2 resets the
        // stream); otherwise (HTTP/1.1) it holds the connection until its reply or close.
        bool cancelFreesRoom = true;
    };

    enum class Failure {
        timeout,          // its lifetime ran out
        refused,          // the server refused it twice once its limit was known
        connectionError,  // no connection to the server could be set up, or two were lost under it
    };

    struct Action {
        enum class Kind {
            open,    // open connection (set it up; report setupProgress / setupDone / closed)
            send,    // send query on connection (copy: a second attempt beside one in flight)
            probe,   // ask connection for a sign of life (query: the probe's number)
            cancel,  // the attempt of query on connection is no longer wanted
            close,   // close connection; nothing it carries is wanted any more
            fail,    // query ends with failure
        };
        Kind kind;
        ConnectionID connection = 0;
        QueryID query = 0;
        bool copy = false;
        Failure failure = Failure::timeout;
    };
    using Actions = std::vector<Action>;

    explicit UpstreamConnectionPolicy(Limits limits);

    // Each event appends what to do to actions, in order.
    void submit(QueryID query, Time now, Actions& actions);
    // Opens a connection when none is open (before the first query).
    void prepare(Time now, Actions& actions);
    // Bytes of the setup arrived: a slow setup, not a stalled one (never life once set up).
    void setupProgress(ConnectionID connection, Time now, Actions& actions);
    // Set up (connect, TLS, for HTTP/2 the server's SETTINGS): room is what the server
    // allows at once (the transport's limit for DoT, the announced streams for HTTP/2, 1
    // for HTTP/1.1). Connections still being set up count as no more room than that.
    void setupDone(ConnectionID connection, std::size_t room, Time now, Actions& actions);
    // The server announced how many requests it takes at once on the connection, after its
    // setup (HTTP/2 SETTINGS, which come a round trip after the TLS handshake): until then
    // the connection offered what roomWhileSettingUp() said.
    void announced(ConnectionID connection, std::size_t limit, Time now, Actions& actions);
    // What a connection not yet told the server's limit counts as: the limit an earlier
    // connection learned, or the pool's own.
    std::size_t roomWhileSettingUp() const { return roomWhileSettingUp_; }
    // The server's protocol, once a setup shows it (DoH: HTTP/2 or HTTP/1.1) or another
    // pool learned it: how its connections are asked for a sign of life, what a cancelled
    // attempt holds, and, where the protocol fixes it, how many requests a connection
    // takes at once (HTTP/1.1: one; zero: what setups and announcements tell).
    void speaks(Probing probing, bool cancelFreesRoom, std::size_t roomEach = 0);
    // The server takes no new request on the connection (HTTP/2 GOAWAY): it carries what it
    // took and closes once it carries nothing.
    void goingAway(ConnectionID connection, Time now, Actions& actions);
    // A complete reply matched to query's attempt on connection; true: deliver it (the first
    // answer of a query still waiting), false: drop it.
    bool answered(ConnectionID connection, QueryID query, Time now, Actions& actions);
    // The answer to the probe numbered probe (the query field of its action).
    void probeAnswered(ConnectionID connection, std::uint64_t probe, Time now, Actions& actions);
    // The server refused the attempt without processing it (HTTP/2 REFUSED_STREAM); limit:
    // its announced stream limit, zero when none arrived yet.
    void refused(ConnectionID connection, QueryID query, std::size_t limit, Time now, Actions& actions);
    // The connection closed or broke (not by a close action), or its setup failed.
    void closed(ConnectionID connection, Time now, Actions& actions);
    // The transport ended the query itself (with an error only it knows of): its attempts
    // are cancelled, no action ends it.
    void end(QueryID query, Time now, Actions& actions);
    // The machine's network changed: every connection closes, their queries go again.
    void dropAll(Time now, Actions& actions);
    void tick(Time now, Actions& actions);
    // When tick() must run next if nothing is reported before; max when nothing is due.
    Time wake() const;

    // Read-only views, for transports' counters and for tests.
    std::size_t openConnections() const { return connections_.size(); }
    std::size_t waitingQueries() const { return waitingCount_; }
    Duration smoothedRoundTrip() const { return srtt_; }
    Duration retransmissionTimeout() const;
    Duration setupLimit() const;
    Duration setupSilenceLimit() const;

private:
    enum class State { settingUp, ready };

    struct Attempt {
        ConnectionID connection = 0;
        Time sentAt{};
        bool live = false;
        bool ontoIdle = false;  // sent on a connection idle for a while
    };
    struct Query {
        Time deadline{};
        Attempt attempts[2];
        unsigned sent = 0;      // attempts that reached a server (refused ones not counted)
        unsigned refusals = 0;  // refusals once the connection's limit was known
        bool waiting = false;   // in the waiting line, for a first attempt or a copy
        // Lost with a connection: it goes again only on a connection that made progress or
        // opened since it was first sent, never on one as old and silent as the lost one.
        Time needsLifeSince = Time::min();
    };
    struct Connection {
        ConnectionID id = 0;
        State state = State::settingUp;
        Time startedAt{};
        Time setupHeardAt{};  // the last setup bytes (or the start)
        bool setupDoubted = false;
        Time lastProgress{};  // progress counts for requests sent before it, not at the same moment
        Time quietSince{};  // when the current wait for progress began
        Time probeAt{};
        bool probeOut = false;
        unsigned backoff = 0;
        std::uint64_t probes = 0;
        bool doubtful = false;  // a request on it reached its hedge time without progress
        bool stale = false;     // a query timed out on it without progress: no new query
        bool dropping = false;  // a request got no reply of its own by its hedge time; until a reply
        bool away = false;      // the server sent GOAWAY: what it carries was not all taken
        Time idleSince{};
        std::size_t room = 0;
        std::size_t announced = 0;  // the server's stream limit, once known
        Time limitHeardAt = Time::max();  // when the server's own limit first reached us
        std::size_t held = 0;       // cancelled attempts still holding room (no cancelFreesRoom)
        // The attempts on it, in the order they were sent.
        struct Carried {
            QueryID query;
            Time sentAt;
        };
        std::vector<Carried> carried;
    };

    Connection* find(ConnectionID id);
    void learnRoom(std::size_t room);
    std::size_t load(const Connection& connection) const { return connection.carried.size() + connection.held; }
    bool takesNew(const Connection& connection) const;
    bool answering(const Connection& connection) const;
    // Asks the connection for a sign of life (where the protocol has a way).
    void probe(Connection& connection, Time now, Actions& actions);
    // Since when the connection has waited for progress with its oldest request still on it.
    Time waitingSince(const Connection& connection) const;
    // Marks the setups past their limit (once each).
    void noticeSlowSetups(Time now);
    // Places the waiting queries onto connections (opening some when the pool may).
    void place(Time now, Actions& actions);
    Connection* choose(const Query& query, QueryID id, Time now, Actions& actions);
    bool mayOpen(Time now) const;
    std::size_t closing(Time now) const;
    Duration setupRetryPace() const;
    void open(Time now, Actions& actions);
    void send(Connection& connection, QueryID id, Query& query, Time now, Actions& actions);
    void wait(QueryID id, Query& query, bool front);
    // Takes the attempt on connection off the query; the connection forgets it.
    void detach(Connection& connection, QueryID id, Query& query, Time now);
    void finish(QueryID id, Time now, Actions& actions);
    void fail(QueryID id, Failure failure, Time now, Actions& actions);
    // Takes the connection out (its attempts re-placed, or failed when they have no
    // budget left) and asks the transport to close it when close is set.
    void remove(ConnectionID id, bool close, bool resend, Time now, Actions& actions);
    void progress(Connection& connection, Time now);
    void sample(Duration roundTrip);
    Time hedgeAt(const Connection& connection, Time sentAt) const;
    Time probeDue(const Connection& connection) const;
    // When the connection may give way to a new one at the cap (max: not now).
    Time givesWayAt(const Connection& connection) const;
    bool waitingWithoutAttempt() const;
    void review(Time now, Actions& actions);

    Limits limits_;
    std::vector<Connection> connections_;
    // Query records are recycled: a query costs no allocation once the pool has seen as
    // many at once.
    std::pmr::unsynchronized_pool_resource records_;
    std::pmr::unordered_map<QueryID, Query> queries_{&records_};
    std::deque<QueryID> waiting_;  // oldest first; entries of ended queries are skipped
    std::size_t waitingCount_ = 0;
    std::deque<QueryID> order_;    // by deadline; entries of ended queries are skipped
    ConnectionID nextConnection_ = 1;
    std::size_t roomWhileSettingUp_;
    Duration srtt_{};
    Duration rttvar_{};
    Duration longestSample_{};  // the slowest answer the path has shown
    Time newestAnswered_ = Time::min();  // the latest sent of the requests answered
    bool sampled_ = false;
    Duration expectedSetup_{};
    Duration completedSetup_{};  // what the last setup that completed took
    bool setupsFailing_ = false;  // a setup outlasted its limit, and none completed since
    Time lastOpen_ = Time::min();
    std::deque<Time> closingUntil_;  // closed connections still counting against the cap, oldest first
    unsigned setupsGivenUp_ = 0;  // at the cap, since a setup last completed
    unsigned setupErrors_ = 0;    // setups that failed with an error, since one completed
    Time lastFailedStart_ = Time::min();
};
