#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory_resource>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dns-core/upstream/DNSCompletionScope.hpp"
#include "dns-core/upstream/DNSOverHTTPSTarget.hpp"
#include "dns-core/upstream/DNSOverHTTPSExchange.hpp"
#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/UpstreamConnectionPolicy.hpp"
#include "dns-core/upstream/UpstreamLoopClock.hpp"

class DNSOverHTTPSConnection;
class DNSOverHTTPSProtocolBook;
class DNSOverHTTPSTLSContext;

// One DoH server as a shard sees it (its URL authority with its resolve / connect-to
// entries): its connection policy and the connections it opened, in that order.
struct DNSOverHTTPSOrigin {
    explicit DNSOverHTTPSOrigin(const UpstreamConnectionPolicy::Limits& limits) : policy(limits) {}
    DNSOverHTTPSTarget target;
    UpstreamConnectionPolicy policy;
    std::vector<std::shared_ptr<DNSOverHTTPSConnection>> connections;
    // Its key (DNSOverHTTPSTarget::key).
    std::string key;
    // The server's protocol is known (its first setup here showed it); until then another
    // shard's setups may have told it speaks HTTP/1.1.
    bool protocolKnown = false;
    bool toldHTTP1 = false;
    // It speaks HTTP/1.1, as far as the pool knows.
    bool http1 = false;
    // What the last connection lost or never set up met, for the requests that fail for
    // want of a connection.
    std::exception_ptr lastError;
};

// One thread of the DoH client with its own Asio loop, origins and connections.
// Everything a shard holds is touched only by whoever has its turn (Turn): the shard's
// thread for the events of its sockets and timer, or a caller of submit who finds the
// shard free, and then sends its request itself, with no wake-up of the shard's thread.
// A request arriving while another holds the turn waits in a locked queue, and the
// holder takes the queue before it lets go, so that a burst leaves in one write. Which
// connection carries a request, when one opens, is probed, gets a copy beside it or
// closes, and when a request's time is up, is each origin's UpstreamConnectionPolicy's to
// say: the shard reports its connections' events to it and carries out what it answers.
// One timer, set for the soonest moment any origin's policy asks to be ticked, wakes the
// shard; an idle shard has none once its spare connections have closed.
class DNSOverHTTPSShard {
public:
    using Clock = std::chrono::steady_clock;
    using Request = DNSOverHTTPSTransport::Request;
    using Completion = DNSOverHTTPSTransport::Completion;
    using Policy = UpstreamConnectionPolicy;
    using Attempt = DNSOverHTTPSExchange::Attempt;

    DNSOverHTTPSShard(DNSOverHTTPSTLSContext& tls, DNSOverHTTPSProtocolBook& protocols,
                      std::atomic<std::int64_t>& connectionsOpened, const DNSOverHTTPSTransport::Limits& limits,
                      long connectionCap);
    ~DNSOverHTTPSShard();
    DNSOverHTTPSShard(const DNSOverHTTPSShard&) = delete;
    DNSOverHTTPSShard& operator=(const DNSOverHTTPSShard&) = delete;

    struct Pending {
        Request request;
        Completion completion;
        bool prepareOnly = false;
    };

    // Any thread.
    void submit(Request request, Completion completion);
    // Opens a connection to the request's server unless one is open already.
    void prepare(Request request);
    // Fails every request not yet answered, on the shard's thread, and ends the thread.
    void stop();
    // Closes every connection; the requests they carried are sent again on new ones.
    void dropConnections();
    // Requests submitted and not yet answered.
    int load() const { return load_.load(std::memory_order_relaxed); }
    // Attempts sent beyond each request's first (copies, and again after a lost connection).
    std::int64_t resends() const { return resends_.load(std::memory_order_relaxed); }

    // Holds the shard's turn for its scope; taking the queue and writing what the scope
    // collected happen when it ends, then, with the turn let go, what the completions
    // it ran deferred (DNSCompletionScope). Not reentrant: a completion, which runs
    // within a turn, submits through the queue.
    class Turn {
    public:
        explicit Turn(DNSOverHTTPSShard& shard);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        DNSCompletionScope completions_;
        DNSOverHTTPSShard& shard_;
    };

    // For the shard's connections, within a turn: their events, reported to their
    // origin's policy, whose answer is carried out at once.
    asio::io_context& io() { return io_; }
    DNSOverHTTPSTLSContext& tls() { return tls_; }
    void connectionOpened() { connectionsOpened_.fetch_add(1, std::memory_order_relaxed); }
    // Bytes of the setup arrived.
    void setupProgressed(DNSOverHTTPSConnection& connection, Clock::time_point now);
    // Set up: room is what the server allows at once (HTTP/1.1: 1; zero: what the pool
    // counts on until the server announces its own).
    void setupDone(DNSOverHTTPSConnection& connection, std::size_t room, bool http2, Clock::time_point now);
    // The server announced its stream limit (HTTP/2 SETTINGS).
    void announced(DNSOverHTTPSConnection& connection, std::size_t limit, Clock::time_point now);
    // A complete reply to the attempt (an HTTP error or a broken limit included); one to
    // an attempt nobody waits for any more (query: its request's ID) is progress only.
    void replied(DNSOverHTTPSConnection& connection, Attempt* attempt, Policy::QueryID query,
                 Clock::time_point now);
    void pingAnswered(DNSOverHTTPSConnection& connection, std::uint64_t number, Clock::time_point now);
    // The server refused the attempt without processing it (limit: its stream limit).
    void refused(DNSOverHTTPSConnection& connection, Attempt* attempt, std::size_t limit, std::exception_ptr error,
                 Clock::time_point now);
    // The server reset the attempt's stream otherwise: the request fails with error.
    void attemptFailed(Attempt* attempt, std::exception_ptr error, Clock::time_point now);
    // The server takes no new request on the connection.
    void goingAway(DNSOverHTTPSConnection& connection, Clock::time_point now);
    // The connection is gone (its attempts already let go); error: what it met, if anything.
    void connectionLost(DNSOverHTTPSConnection& connection, std::exception_ptr error);
    // Frames are written once the current event has been handled.
    void needsFlush(DNSOverHTTPSConnection* connection);

private:
    void run();
    void enqueued();
    // Lets go of the turn after taking the queue and writing; takes it again while
    // requests keep arriving, a few times, then leaves them to the shard's thread.
    void release();
    void takeQueue();
    void endOfEvent();
    DNSOverHTTPSOrigin* originFor(DNSOverHTTPSExchange& exchange);
    // Carries out what origin's policy answered (in decided_).
    void apply(DNSOverHTTPSOrigin& origin);
    DNSOverHTTPSConnection* find(DNSOverHTTPSOrigin& origin, Policy::ConnectionID id) const;
    DNSOverHTTPSExchange* exchangeFor(Policy::QueryID id) const;
    std::exception_ptr errorFor(Policy::Failure failure, const DNSOverHTTPSOrigin& origin,
                                const DNSOverHTTPSExchange& exchange) const;
    // Sets the timer for the soonest moment (real time) a policy asks to be ticked or a
    // request's deadline comes, when that is sooner than it is set for.
    void armTimer(Clock::time_point at);
    void tick();
    // Within every event, before the policies hear of it: a request to an HTTP/1.1 server
    // still waiting for a connection when its reply could no longer come before its
    // deadline (the server's round trip away) is withdrawn from its policy, so that it
    // takes no connection, which it would hold for a whole round trip, from a request that
    // can still be answered; it ends at its deadline.
    void withdrawLate(Clock::time_point now);
    // Requests past their deadline (real time) end with the timeout; the policies, on the
    // loop's clock, may not have got there after a stall.
    void endExpired(Clock::time_point now);
    void deliver(DNSOverHTTPSExchange* exchange, std::vector<std::uint8_t> body, std::exception_ptr error);
    void failEverything();
    void trimAfterBurst();

    DNSOverHTTPSTLSContext& tls_;
    DNSOverHTTPSProtocolBook& protocols_;
    std::atomic<std::int64_t>& connectionsOpened_;
    const DNSOverHTTPSTransport::Limits limits_;
    const Policy::Limits policyLimits_;

    asio::io_context io_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::steady_timer timer_;
    Clock::time_point timerAt_ = Clock::time_point::max();
    // The policies' time (whoever holds the turn only).
    UpstreamLoopClock clock_;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<Pending> queue_;  // guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    std::atomic<int> queued_{0};
    std::atomic<bool> takePosted_{false};
    std::atomic<int> load_{0};
    std::atomic<std::int64_t> resends_{0};

    // The turn, and the shard whose turn this thread holds.
    std::mutex turn_;
    static thread_local DNSOverHTTPSShard* holding_;

    // Whoever holds the turn only.
    std::vector<Pending> batch_;
    std::unordered_map<std::string, std::unique_ptr<DNSOverHTTPSOrigin>> origins_;
    Policy::Actions decided_;
    // The live requests by their policy's ID (records recycled: no allocation per request
    // once the shard has seen as many at once).
    std::pmr::unsynchronized_pool_resource exchangeRecords_;
    std::pmr::unordered_map<Policy::QueryID, DNSOverHTTPSExchange*> exchanges_{&exchangeRecords_};
    Policy::QueryID nextQuery_ = 1;
    DNSOverHTTPSExchange* oldest_ = nullptr;
    DNSOverHTTPSExchange* newest_ = nullptr;
    // The oldest request withdrawLate has not looked at yet.
    DNSOverHTTPSExchange* unreviewed_ = nullptr;
    std::vector<DNSOverHTTPSConnection*> toFlush_;
    std::vector<std::shared_ptr<DNSOverHTTPSConnection>> ended_;
    std::size_t live_ = 0;
    std::size_t peak_ = 0;
    // A burst worth trimming drained while spares were open: their memory goes back when they close.
    bool trimWithSpares_ = false;
    bool stopped_ = false;
};
