#include "dns-core/upstream/DNSOverHTTPSShard.hpp"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <asio/post.hpp>
#include <utility>

#include "dns-core/upstream/DNSOverHTTPSConnection.hpp"
#include "dns-core/upstream/DNSOverHTTPSExchange.hpp"
#include "dns-core/upstream/DNSOverHTTPSProtocolBook.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"

namespace {

// curl's code and text for a URL it cannot use.
constexpr int malformedURLCode = 3;
constexpr char malformedURLText[] = "URL using bad/illegal format or missing URL";
// A burst that had this many requests live at once leaves its memory to the system
// once it has drained.
constexpr std::size_t burstWorthTrimming = 512;
// curl's code for a connection lost under a request.
constexpr int lostConnectionCode = 56;

std::exception_ptr shutdownError() {
    return std::make_exception_ptr(EncryptedDNSError::resolverShutDown());
}

// The body of a finished reply, or its error.
std::exception_ptr replyError(int status, const std::vector<std::uint8_t>& reply) {
    if (status < 200 || status > 299)
        return std::make_exception_ptr(EncryptedDNSError::httpError(status));
    if (reply.size() < 12)
        return std::make_exception_ptr(EncryptedDNSError::emptyResponse());
    return nullptr;
}

}  // namespace

DNSOverHTTPSShard::DNSOverHTTPSShard(DNSOverHTTPSTLSContext& tls, DNSOverHTTPSProtocolBook& protocols,
                                     std::atomic<std::int64_t>& connectionsOpened,
                                     const DNSOverHTTPSTransport::Limits& limits, long connectionCap)
    : tls_(tls),
      protocols_(protocols),
      connectionsOpened_(connectionsOpened),
      limits_(limits),
      policyLimits_([&] {
          Policy::Limits policy;
          policy.connections = static_cast<std::size_t>(std::max(1L, connectionCap));
          policy.share = static_cast<std::size_t>(std::max(1L, limits.streamsPerConnection));
          policy.room = policy.share;
          // Until a server's SETTINGS say how many streams it takes (a round trip after the
          // TLS handshake), a connection offers as many as an earlier one learned, at first
          // as many as we open (the streams HTTP/2 servers are asked to allow at least), so
          // a burst waits for one setup rather than opening several; a stream refused in
          // that race goes again once the limit is known. Once a setup (on any shard)
          // showed HTTP/1.1, a connection being set up counts as room for one request.
          policy.roomWhileSettingUp = policy.room;
          policy.lifetime = limits.requestTimeout;
          // Spares close once idle; with no idle time, as soon as they carry nothing.
          policy.idleLimit = std::max<Policy::Duration>(limits.spareConnectionIdle, std::chrono::nanoseconds(1));
          policy.keepOneIdle = true;
          policy.probing = Policy::Probing::ping;
          policy.cancelFreesRoom = true;
          return policy;
      }()),
      work_(asio::make_work_guard(io_)),
      timer_(io_) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "zemb-doh");
        run();
    });
}

DNSOverHTTPSShard::~DNSOverHTTPSShard() {
    stop();
}

void DNSOverHTTPSShard::run() {
    while (true) {
        try {
            io_.run();
            return;
        } catch (...) {
            // A handler that throws must not end the shard's thread.
        }
    }
}

thread_local DNSOverHTTPSShard* DNSOverHTTPSShard::holding_ = nullptr;

DNSOverHTTPSShard::Turn::Turn(DNSOverHTTPSShard& shard) : shard_(shard) {
    shard_.turn_.lock();
    holding_ = &shard_;
}

DNSOverHTTPSShard::Turn::~Turn() {
    shard_.release();
}

void DNSOverHTTPSShard::submit(Request request, Completion completion) {
    load_.fetch_add(1, std::memory_order_relaxed);
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            load_.fetch_sub(1, std::memory_order_relaxed);
            completion({}, shutdownError());
            return;
        }
        queue_.push_back({std::move(request), std::move(completion)});
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_seq_cst);
    }
    enqueued();
}

void DNSOverHTTPSShard::prepare(Request request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back({std::move(request), nullptr, true});
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_seq_cst);
    }
    enqueued();
}

// The caller sends the request itself when the shard is free; otherwise whoever holds
// the turn takes it before letting go (it checks the queue after unlocking).
void DNSOverHTTPSShard::enqueued() {
    if (holding_ == this)
        return;
    if (turn_.try_lock()) {
        holding_ = this;
        release();
    }
}

void DNSOverHTTPSShard::release() {
    constexpr int turnsInARow = 4;
    for (int turn = 0;; ++turn) {
        if (queued_.load(std::memory_order_seq_cst) > 0)
            takeQueue();
        endOfEvent();
        holding_ = nullptr;
        turn_.unlock();
        if (queued_.load(std::memory_order_seq_cst) == 0)
            return;
        if (turn + 1 == turnsInARow) {
            // Requests keep coming: the shard's own thread takes them from here.
            if (!takePosted_.exchange(true, std::memory_order_acq_rel))
                asio::post(io_, [this] {
                    takePosted_.store(false, std::memory_order_release);
                    Turn turn(*this);
                });
            return;
        }
        if (!turn_.try_lock())
            return;
        holding_ = this;
    }
}

void DNSOverHTTPSShard::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable())
            return;
        stopping_ = true;
    }
    if (!thread_.joinable())
        return;
    asio::post(io_, [this] {
        {
            Turn turn(*this);
            failEverything();
        }
        work_.reset();
        io_.stop();
    });
    thread_.join();
    // What the connections left pending ends here, finding them closed.
    io_.restart();
    io_.poll();
}

void DNSOverHTTPSShard::dropConnections() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
    }
    asio::post(io_, [this] {
        Turn turn(*this);
        if (stopped_)
            return;
        const Clock::time_point now = clock_.now();
        for (auto& [key, origin] : origins_) {
            origin->policy.dropAll(now, decided_);
            apply(*origin);
        }
    });
}

void DNSOverHTTPSShard::takeQueue() {
    {
        std::lock_guard lock(mutex_);
        batch_.swap(queue_);
        queued_.store(0, std::memory_order_seq_cst);
    }
    // One moment for the whole batch: the requests arrived together.
    const Clock::time_point real = Clock::now();
    withdrawLate(real);
    const Clock::time_point now = clock_.policyTime(real);
    for (Pending& pending : batch_) {
        if (pending.prepareOnly) {
            auto parts = DNSOverHTTPSTarget::split(pending.request.url);
            if (!parts)
                continue;
            DNSOverHTTPSExchange probe;
            probe.request = std::move(pending.request);
            if (DNSOverHTTPSOrigin* origin = originFor(probe)) {
                origin->policy.prepare(now, decided_);
                apply(*origin);
            }
            continue;
        }
        auto* exchange = new DNSOverHTTPSExchange;
        exchange->request = std::move(pending.request);
        exchange->completion = std::move(pending.completion);
        exchange->id = nextQuery_++;
        exchange->submitted = real;
        exchanges_.emplace(exchange->id, exchange);
        exchange->older = newest_;
        (newest_ ? newest_->newer : oldest_) = exchange;
        newest_ = exchange;
        if (unreviewed_ == nullptr)
            unreviewed_ = exchange;
        ++live_;
        DNSOverHTTPSOrigin* origin = originFor(*exchange);
        if (origin == nullptr) {
            deliver(exchange, {},
                    std::make_exception_ptr(URLLoadingError(malformedURLCode, malformedURLText)));
            continue;
        }
        exchange->origin = origin;
        origin->policy.submit(exchange->id, now, decided_);
        apply(*origin);
    }
    batch_.clear();
    peak_ = std::max(peak_, live_);
}

DNSOverHTTPSOrigin* DNSOverHTTPSShard::originFor(DNSOverHTTPSExchange& exchange) {
    const Request& request = exchange.request;
    auto parts = DNSOverHTTPSTarget::split(request.url);
    if (!parts)
        return nullptr;
    exchange.path = parts->path;
    std::string key = DNSOverHTTPSTarget::key(parts->authority, request.resolveEntry, request.connectToEntry);
    auto found = origins_.find(key);
    if (found != origins_.end())
        return found->second.get();
    auto target = DNSOverHTTPSTarget::make(parts->authority, request.resolveEntry, request.connectToEntry);
    if (!target)
        return nullptr;
    auto origin = std::make_unique<DNSOverHTTPSOrigin>(policyLimits_);
    origin->target = std::move(*target);
    origin->key = key;
    if (protocols_.speaksHTTP1(key)) {
        origin->toldHTTP1 = true;
        origin->http1 = true;
        origin->policy.speaks(Policy::Probing::none, false, 1);
    }
    return origins_.emplace(std::move(key), std::move(origin)).first->second.get();
}

DNSOverHTTPSExchange* DNSOverHTTPSShard::exchangeFor(Policy::QueryID id) const {
    const auto found = exchanges_.find(id);
    return found != exchanges_.end() ? found->second : nullptr;
}

DNSOverHTTPSConnection* DNSOverHTTPSShard::find(DNSOverHTTPSOrigin& origin, Policy::ConnectionID id) const {
    for (const auto& connection : origin.connections)
        if (connection->id() == id)
            return connection.get();
    return nullptr;
}

std::exception_ptr DNSOverHTTPSShard::errorFor(Policy::Failure failure, const DNSOverHTTPSOrigin& origin,
                                               const DNSOverHTTPSExchange& exchange) const {
    switch (failure) {
        case Policy::Failure::timeout:
            break;
        case Policy::Failure::refused:
            if (exchange.refusal)
                return exchange.refusal;
            break;
        case Policy::Failure::connectionError:
            if (origin.lastError)
                return origin.lastError;
            return std::make_exception_ptr(URLLoadingError(lostConnectionCode, "Connection closed by the server"));
    }
    return std::make_exception_ptr(EncryptedDNSError::timeout());
}

// Nothing here reports back to the policy while its answer is carried out: connections
// only collect frames (written at the end of the event) or close their sockets.
void DNSOverHTTPSShard::apply(DNSOverHTTPSOrigin& origin) {
    for (std::size_t i = 0; i < decided_.size(); ++i) {
        const Policy::Action action = decided_[i];
        switch (action.kind) {
            case Policy::Action::Kind::open: {
                auto connection = std::make_shared<DNSOverHTTPSConnection>(*this, origin, action.connection,
                                                                           limits_.streamsPerConnection);
                origin.connections.push_back(connection);
                connection->open();
                break;
            }
            case Policy::Action::Kind::send: {
                DNSOverHTTPSConnection* connection = find(origin, action.connection);
                DNSOverHTTPSExchange* exchange = exchangeFor(action.query);
                if (connection == nullptr || exchange == nullptr)
                    break;
                if (exchange->sends++ > 0)
                    resends_.fetch_add(1, std::memory_order_relaxed);
                for (Attempt& attempt : exchange->attempts) {
                    if (attempt.connection == nullptr) {
                        connection->send(&attempt);
                        break;
                    }
                }
                break;
            }
            case Policy::Action::Kind::probe:
                if (DNSOverHTTPSConnection* connection = find(origin, action.connection))
                    connection->ping(action.query);
                break;
            case Policy::Action::Kind::cancel: {
                DNSOverHTTPSConnection* connection = find(origin, action.connection);
                DNSOverHTTPSExchange* exchange = exchangeFor(action.query);
                if (connection == nullptr || exchange == nullptr)
                    break;
                for (Attempt& attempt : exchange->attempts)
                    if (attempt.connection == connection)
                        connection->cancel(&attempt);
                break;
            }
            case Policy::Action::Kind::close: {
                const auto found = std::find_if(origin.connections.begin(), origin.connections.end(),
                                                [&](const auto& held) { return held->id() == action.connection; });
                if (found == origin.connections.end())
                    break;
                (*found)->abandon();
                // Released once the current event is handled: it may be on the stack.
                ended_.push_back(std::move(*found));
                origin.connections.erase(found);
                break;
            }
            case Policy::Action::Kind::fail: {
                if (DNSOverHTTPSExchange* exchange = exchangeFor(action.query))
                    deliver(exchange, {}, errorFor(action.failure, origin, *exchange));
                break;
            }
        }
    }
    decided_.clear();
    armTimer(clock_.realTime(origin.policy.wake()));
}

void DNSOverHTTPSShard::setupProgressed(DNSOverHTTPSConnection& connection, Clock::time_point now) {
    connection.origin().policy.setupProgress(connection.id(), clock_.policyTime(now), decided_);
}

void DNSOverHTTPSShard::setupDone(DNSOverHTTPSConnection& connection, std::size_t room, bool http2,
                                  Clock::time_point real) {
    withdrawLate(real);
    const Clock::time_point now = clock_.policyTime(real);
    DNSOverHTTPSOrigin& origin = connection.origin();
    if (!origin.protocolKnown) {
        origin.protocolKnown = true;
        // HTTP/1.1 cannot ask about a request under way, nor take one back, and a
        // connection takes one request at a time.
        origin.http1 = !http2;
        if (!http2)
            origin.policy.speaks(Policy::Probing::none, false, 1);
        else if (origin.toldHTTP1)
            origin.policy.speaks(Policy::Probing::ping, true);
        if (!http2 || origin.toldHTTP1)
            protocols_.learn(origin.key, !http2);
    }
    origin.policy.setupDone(connection.id(), room != 0 ? room : origin.policy.roomWhileSettingUp(), now, decided_);
    apply(origin);
}

void DNSOverHTTPSShard::announced(DNSOverHTTPSConnection& connection, std::size_t limit, Clock::time_point now) {
    DNSOverHTTPSOrigin& origin = connection.origin();
    origin.policy.announced(connection.id(), limit, clock_.policyTime(now), decided_);
    apply(origin);
}

void DNSOverHTTPSShard::replied(DNSOverHTTPSConnection& connection, Attempt* attempt, Policy::QueryID query,
                                Clock::time_point now) {
    withdrawLate(now);
    DNSOverHTTPSOrigin& origin = connection.origin();
    DNSOverHTTPSExchange* exchange = attempt != nullptr ? attempt->exchange : nullptr;
    const bool first =
        origin.policy.answered(connection.id(), query, clock_.policyTime(now), decided_) && exchange != nullptr;
    std::exception_ptr error;
    std::vector<std::uint8_t> body;
    if (first) {
        error = attempt->failure ? attempt->failure : replyError(attempt->status, attempt->reply);
        if (!error)
            body = std::move(attempt->reply);
    }
    if (attempt != nullptr)
        attempt->reset();
    // Its other attempt is cancelled while the request is still there.
    apply(origin);
    if (first)
        deliver(exchange, std::move(body), std::move(error));
}

void DNSOverHTTPSShard::pingAnswered(DNSOverHTTPSConnection& connection, std::uint64_t number,
                                     Clock::time_point now) {
    DNSOverHTTPSOrigin& origin = connection.origin();
    origin.policy.probeAnswered(connection.id(), number, clock_.policyTime(now), decided_);
    apply(origin);
}

void DNSOverHTTPSShard::refused(DNSOverHTTPSConnection& connection, Attempt* attempt, std::size_t limit,
                                std::exception_ptr error, Clock::time_point now) {
    DNSOverHTTPSOrigin& origin = connection.origin();
    DNSOverHTTPSExchange* exchange = attempt->exchange;
    attempt->reset();
    exchange->refusal = std::move(error);
    origin.policy.refused(connection.id(), exchange->id, limit, clock_.policyTime(now), decided_);
    apply(origin);
}

void DNSOverHTTPSShard::attemptFailed(Attempt* attempt, std::exception_ptr error, Clock::time_point now) {
    DNSOverHTTPSExchange* exchange = attempt->exchange;
    DNSOverHTTPSOrigin& origin = *exchange->origin;
    attempt->reset();
    origin.policy.end(exchange->id, clock_.policyTime(now), decided_);
    apply(origin);
    deliver(exchange, {}, std::move(error));
}

void DNSOverHTTPSShard::goingAway(DNSOverHTTPSConnection& connection, Clock::time_point now) {
    DNSOverHTTPSOrigin& origin = connection.origin();
    origin.policy.goingAway(connection.id(), clock_.policyTime(now), decided_);
    apply(origin);
}

void DNSOverHTTPSShard::connectionLost(DNSOverHTTPSConnection& connection, std::exception_ptr error) {
    DNSOverHTTPSOrigin& origin = connection.origin();
    const auto found = std::find_if(origin.connections.begin(), origin.connections.end(),
                                    [&](const auto& held) { return held.get() == &connection; });
    if (found == origin.connections.end())
        return;
    // Released once the current event is handled: the connection is still on the stack.
    ended_.push_back(std::move(*found));
    origin.connections.erase(found);
    if (error)
        origin.lastError = std::move(error);
    if (stopped_)
        return;
    const Clock::time_point real = Clock::now();
    withdrawLate(real);
    origin.policy.closed(connection.id(), clock_.policyTime(real), decided_);
    apply(origin);
}

void DNSOverHTTPSShard::needsFlush(DNSOverHTTPSConnection* connection) {
    if (std::find(toFlush_.begin(), toFlush_.end(), connection) == toFlush_.end())
        toFlush_.push_back(connection);
}

// Runs at the end of every event the shard handles.
void DNSOverHTTPSShard::endOfEvent() {
    for (std::size_t i = 0; i < toFlush_.size(); ++i)
        toFlush_[i]->flush();
    toFlush_.clear();
    if (!ended_.empty()) {
        ended_.clear();
        if (trimWithSpares_ && std::all_of(origins_.begin(), origins_.end(),
                                           [](const auto& entry) { return entry.second->connections.size() <= 1; })) {
            trimWithSpares_ = false;
            ::malloc_trim(0);
        }
    }
    trimAfterBurst();
}

// The timer is only moved sooner, and set again when it fires: a moment that passes
// without anything due costs one wake-up, and an idle shard none once nothing is due.
void DNSOverHTTPSShard::armTimer(Clock::time_point at) {
    if (stopped_ || at >= timerAt_)
        return;
    timerAt_ = at;
    timer_.expires_at(at);
    timer_.async_wait([this, at](const asio::error_code& error) {
        if (error)
            return;
        Turn turn(*this);
        timerAt_ = Clock::time_point::max();
        if (!clock_.timerFired(at, Clock::now(), UpstreamLoopClock::threadRunQueueWait())) {
            tick();
            return;
        }
        // Back from a stall: the replies that came meanwhile are read first (the loop
        // polls its sockets before this runs), so a server that answered is not taken
        // for a silent one.
        asio::post(io_, [this] {
            Turn turn(*this);
            tick();
        });
    });
}

void DNSOverHTTPSShard::tick() {
    if (stopped_)
        return;
    const Clock::time_point real = Clock::now();
    withdrawLate(real);
    const Clock::time_point now = clock_.policyTime(real);
    for (auto& [key, origin] : origins_) {
        origin->policy.tick(now, decided_);
        apply(*origin);
    }
    endExpired(real);
}

void DNSOverHTTPSShard::withdrawLate(Clock::time_point now) {
    while (unreviewed_ != nullptr) {
        DNSOverHTTPSExchange* exchange = unreviewed_;
        if (exchange->origin == nullptr || !exchange->origin->http1) {
            unreviewed_ = exchange->newer;
            continue;
        }
        const Policy::Duration roundTrip = exchange->origin->policy.smoothedRoundTrip();
        if (roundTrip <= Policy::Duration::zero() || exchange->submitted + limits_.requestTimeout - roundTrip > now)
            return;
        unreviewed_ = exchange->newer;
        const bool waiting = exchange->attempts[0].connection == nullptr && exchange->attempts[1].connection == nullptr;
        if (!waiting)
            continue;
        exchange->withdrawn = true;
        exchange->origin->policy.end(exchange->id, clock_.policyTime(now), decided_);
        apply(*exchange->origin);
    }
    if (oldest_ != nullptr)
        armTimer(oldest_->submitted + limits_.requestTimeout);
}

void DNSOverHTTPSShard::endExpired(Clock::time_point now) {
    while (oldest_ != nullptr && oldest_->submitted + limits_.requestTimeout <= now) {
        DNSOverHTTPSExchange* exchange = oldest_;
        const Policy::QueryID id = exchange->id;
        if (!exchange->withdrawn && exchange->origin != nullptr) {
            exchange->origin->policy.end(id, clock_.policyTime(now), decided_);
            apply(*exchange->origin);
        }
        // Its attempts are cancelled; what the policy answered may have ended it already.
        if (exchanges_.contains(id))
            deliver(exchange, {}, std::make_exception_ptr(EncryptedDNSError::timeout()));
    }
    if (oldest_ != nullptr)
        armTimer(oldest_->submitted + limits_.requestTimeout);
}

void DNSOverHTTPSShard::deliver(DNSOverHTTPSExchange* exchange, std::vector<std::uint8_t> body,
                                std::exception_ptr error) {
    if (unreviewed_ == exchange)
        unreviewed_ = exchange->newer;
    (exchange->older ? exchange->older->newer : oldest_) = exchange->newer;
    (exchange->newer ? exchange->newer->older : newest_) = exchange->older;
    // An attempt still on a connection is let go there (an HTTP/1.1 reply still coming is
    // read and dropped).
    for (Attempt& attempt : exchange->attempts)
        if (attempt.connection != nullptr)
            attempt.connection->cancel(&attempt);
    --live_;
    exchanges_.erase(exchange->id);
    Completion completion = std::move(exchange->completion);
    delete exchange;
    load_.fetch_sub(1, std::memory_order_relaxed);
    try {
        completion(std::move(body), std::move(error));
    } catch (...) {
        // A completion that throws must not end the shard's thread.
    }
}

// A burst that had many requests live at once leaves whole pages behind once it has
// drained: they go back to the system, with the queues' room; the spares' own memory
// goes back when they close.
void DNSOverHTTPSShard::trimAfterBurst() {
    if (live_ != 0 || peak_ < burstWorthTrimming)
        return;
    peak_ = 0;
    trimWithSpares_ = std::any_of(origins_.begin(), origins_.end(),
                                  [](const auto& entry) { return entry.second->connections.size() > 1; });
    batch_ = {};
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            queue_ = {};
    }
    ::malloc_trim(0);
}

void DNSOverHTTPSShard::failEverything() {
    stopped_ = true;
    timer_.cancel();
    {
        std::lock_guard lock(mutex_);
        batch_.swap(queue_);
        queued_.store(0);
    }
    for (auto& [key, origin] : origins_)
        for (const auto& connection : origin->connections)
            connection->abandon();
    while (oldest_ != nullptr) {
        for (Attempt& attempt : oldest_->attempts)
            attempt.connection = nullptr;
        deliver(oldest_, {}, shutdownError());
    }
    for (Pending& pending : batch_) {
        if (pending.prepareOnly)
            continue;
        load_.fetch_sub(1, std::memory_order_relaxed);
        try {
            pending.completion({}, shutdownError());
        } catch (...) {
        }
    }
    batch_.clear();
    origins_.clear();
    toFlush_.clear();
    ended_.clear();
}
