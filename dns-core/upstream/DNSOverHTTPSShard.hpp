#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dns-core/upstream/DNSCompletionScope.hpp"
#include "dns-core/upstream/DNSOverHTTPSTarget.hpp"
#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"

class DNSOverHTTPSConnection;
class DNSOverHTTPSTLSContext;
struct DNSOverHTTPSExchange;

// One DoH server as a shard sees it (its URL authority with its resolve / connect-to
// entries): the connections to it, in the order they were opened, and the requests
// waiting for a stream on one of them, oldest first.
struct DNSOverHTTPSOrigin {
    DNSOverHTTPSTarget target;
    std::vector<std::shared_ptr<DNSOverHTTPSConnection>> connections;
    std::deque<DNSOverHTTPSExchange*> waiting;
    // How long the last handshake took, for the next connection's limit.
    std::chrono::steady_clock::duration handshakeTime{};
};

// One thread of the DoH client with its own Asio loop, origins and connections.
// Everything a shard holds is touched only by whoever has its turn (Turn): the shard's
// thread for the events of its sockets and timer, or a caller of submit who finds the
// shard free, and then sends its request itself, with no wake-up of the shard's thread.
// A request arriving while another holds the turn waits in a locked queue, and the
// holder takes the queue before it lets go, so that a burst leaves in one write. A
// request rides the first connection to its origin with a stream free (so light traffic
// stays on one connection), a new connection when none has one, up to connectionCap;
// beyond that it waits its turn in the origin's queue. One timer, set for the soonest
// deadline of a live request, wakes the shard for time limits; another, while a server
// has a connection beyond the first, closes such a connection once it has stayed idle
// (Limits::spareConnectionIdle). Once those are closed, nothing wakes an idle shard.
class DNSOverHTTPSShard {
public:
    using Clock = std::chrono::steady_clock;
    using Request = DNSOverHTTPSTransport::Request;
    using Completion = DNSOverHTTPSTransport::Completion;

    DNSOverHTTPSShard(DNSOverHTTPSTLSContext& tls, std::atomic<std::int64_t>& connectionsOpened,
                      const DNSOverHTTPSTransport::Limits& limits, long connectionCap);
    ~DNSOverHTTPSShard();
    DNSOverHTTPSShard(const DNSOverHTTPSShard&) = delete;
    DNSOverHTTPSShard& operator=(const DNSOverHTTPSShard&) = delete;

    struct Pending {
        Request request;
        Completion completion;
        Clock::time_point submitted;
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

    // For the shard's connections, within a turn.
    asio::io_context& io() { return io_; }
    const DNSOverHTTPSTransport::Limits& limits() const { return limits_; }
    DNSOverHTTPSTLSContext& tls() { return tls_; }
    void connectionOpened() { connectionsOpened_.fetch_add(1, std::memory_order_relaxed); }
    // The connection can take (more) requests: it is ready, or the server allowed more streams.
    void connectionHasRoom(DNSOverHTTPSOrigin& origin);
    // The connection is gone. Requests never sent on it go back to the queue; failed,
    // when its setup failed with an error (no connection, TLS refused).
    void connectionEnded(DNSOverHTTPSConnection& connection, std::vector<DNSOverHTTPSExchange*> unsent,
                         std::exception_ptr setupError);
    // The answer or the final error of a request the connection has let go of.
    void finish(DNSOverHTTPSExchange* exchange, std::vector<std::uint8_t> body, std::exception_ptr error);
    // A sent request whose stream was lost with its connection: sent again once, on
    // another connection, within its time; otherwise it fails with error. Requests on a
    // connection given up (givenUp) go again while they have time, each only to a
    // connection that has shown life since it was first sent, or to a new one.
    void lost(std::vector<DNSOverHTTPSExchange*> exchanges, std::exception_ptr error, bool givenUp = false);
    // Another connection to origin was given up after waiting quiet as long as quiet: those
    // waiting as long are asked for a sign of life at once.
    void suspectQuiet(DNSOverHTTPSOrigin& origin, DNSOverHTTPSConnection& givenUp,
                      std::chrono::steady_clock::duration quiet);
    // Some connection to origin received bytes at or after the moment.
    bool heardSince(const DNSOverHTTPSOrigin& origin, Clock::time_point moment) const;
    // Sends a copy of the exchange (HTTP/1.1, waiting long on its connection) on another
    // connection, one that has shown life since it was first sent, or a new one.
    void race(DNSOverHTTPSExchange* exchange);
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
    void dispatch(DNSOverHTTPSOrigin& origin);
    void openConnection(DNSOverHTTPSOrigin& origin);
    void armTimer();
    void expire();
    void armSpareTimer(Clock::time_point at);
    void closeIdleSpares();
    void closeSpares();
    // Takes the exchange off its connection, or out of its origin's queue.
    void takeBack(DNSOverHTTPSExchange* exchange);
    void unlink(DNSOverHTTPSExchange* exchange);
    void deliver(DNSOverHTTPSExchange* exchange, std::vector<std::uint8_t> body, std::exception_ptr error);
    // A copy ends: its answer goes to the request it copies, if that is still waiting.
    void deliverCopy(DNSOverHTTPSExchange* copy, std::vector<std::uint8_t> body, std::exception_ptr error);
    void failEverything();
    void trimAfterBurst();

    DNSOverHTTPSTLSContext& tls_;
    std::atomic<std::int64_t>& connectionsOpened_;
    const DNSOverHTTPSTransport::Limits limits_;
    const long connectionCap_;

    asio::io_context io_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::steady_timer timer_;
    bool timerArmed_ = false;
    Clock::time_point timerAt_;
    asio::steady_timer spareTimer_;
    bool spareTimerArmed_ = false;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<Pending> queue_;  // guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    std::atomic<int> queued_{0};
    std::atomic<bool> takePosted_{false};
    std::atomic<int> load_{0};

    // The turn, and the shard whose turn this thread holds.
    std::mutex turn_;
    static thread_local DNSOverHTTPSShard* holding_;

    // Whoever holds the turn only.
    std::vector<Pending> batch_;
    std::unordered_map<std::string, std::unique_ptr<DNSOverHTTPSOrigin>> origins_;
    DNSOverHTTPSExchange* oldest_ = nullptr;
    DNSOverHTTPSExchange* newest_ = nullptr;
    std::vector<DNSOverHTTPSConnection*> toFlush_;
    std::vector<std::shared_ptr<DNSOverHTTPSConnection>> ended_;
    std::size_t live_ = 0;
    std::size_t peak_ = 0;
    // A connection beyond the first to some server has opened since the spares last closed.
    bool spread_ = false;
    // A burst worth trimming drained while spares were open: their memory goes back when they close.
    bool trimWithSpares_ = false;
    bool stopped_ = false;
};
