#include "dns-core/upstream/DNSOverHTTPSShard.hpp"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <asio/post.hpp>
#include <utility>

#include "dns-core/upstream/DNSOverHTTPSConnection.hpp"
#include "dns-core/upstream/DNSOverHTTPSExchange.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"

namespace {

// curl's code and text for a URL it cannot use.
constexpr int malformedURLCode = 3;
constexpr char malformedURLText[] = "URL using bad/illegal format or missing URL";
// A burst that had this many requests live at once leaves its memory to the system
// once it has drained.
constexpr std::size_t burstWorthTrimming = 512;

std::exception_ptr shutdownError() {
    return std::make_exception_ptr(EncryptedDNSError::resolverShutDown());
}

}  // namespace

DNSOverHTTPSShard::DNSOverHTTPSShard(DNSOverHTTPSTLSContext& tls, std::atomic<std::int64_t>& connectionsOpened,
                                     const DNSOverHTTPSTransport::Limits& limits, long connectionCap)
    : tls_(tls),
      connectionsOpened_(connectionsOpened),
      limits_(limits),
      connectionCap_(connectionCap),
      work_(asio::make_work_guard(io_)),
      timer_(io_),
      spareTimer_(io_) {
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
        queue_.push_back({std::move(request), std::move(completion), Clock::now()});
        queued_.store(static_cast<int>(queue_.size()), std::memory_order_seq_cst);
    }
    enqueued();
}

void DNSOverHTTPSShard::prepare(Request request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back({std::move(request), nullptr, Clock::now(), true});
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
        std::vector<std::shared_ptr<DNSOverHTTPSConnection>> connections;
        for (auto& [key, origin] : origins_)
            connections.insert(connections.end(), origin->connections.begin(), origin->connections.end());
        for (const auto& connection : connections)
            connection->drop();
    });
}

void DNSOverHTTPSShard::takeQueue() {
    {
        std::lock_guard lock(mutex_);
        batch_.swap(queue_);
        queued_.store(0, std::memory_order_seq_cst);
    }
    std::vector<DNSOverHTTPSOrigin*> touched;
    for (Pending& pending : batch_) {
        if (pending.prepareOnly) {
            auto parts = DNSOverHTTPSTarget::split(pending.request.url);
            if (!parts)
                continue;
            DNSOverHTTPSExchange probe;
            probe.request = std::move(pending.request);
            DNSOverHTTPSOrigin* origin = originFor(probe);
            if (origin != nullptr && origin->connections.empty())
                openConnection(*origin);
            continue;
        }
        auto* exchange = new DNSOverHTTPSExchange;
        exchange->request = std::move(pending.request);
        exchange->completion = std::move(pending.completion);
        exchange->deadline = pending.submitted + limits_.requestTimeout;
        exchange->older = newest_;
        (newest_ ? newest_->newer : oldest_) = exchange;
        newest_ = exchange;
        ++live_;
        DNSOverHTTPSOrigin* origin = originFor(*exchange);
        if (origin == nullptr) {
            deliver(exchange, {},
                    std::make_exception_ptr(URLLoadingError(malformedURLCode, malformedURLText)));
            continue;
        }
        exchange->origin = origin;
        origin->waiting.push_back(exchange);
        if (std::find(touched.begin(), touched.end(), origin) == touched.end())
            touched.push_back(origin);
    }
    batch_.clear();
    peak_ = std::max(peak_, live_);
    for (DNSOverHTTPSOrigin* origin : touched)
        dispatch(*origin);
    armTimer();
}

DNSOverHTTPSOrigin* DNSOverHTTPSShard::originFor(DNSOverHTTPSExchange& exchange) {
    const Request& request = exchange.request;
    auto parts = DNSOverHTTPSTarget::split(request.url);
    if (!parts)
        return nullptr;
    exchange.path = parts->path;
    std::string key;
    key.reserve(parts->authority.size() + request.resolveEntry.size() + request.connectToEntry.size() + 2);
    key.append(parts->authority).append(1, '\n').append(request.resolveEntry).append(1, '\n').append(
        request.connectToEntry);
    auto found = origins_.find(key);
    if (found != origins_.end())
        return found->second.get();
    auto target = DNSOverHTTPSTarget::make(parts->authority, request.resolveEntry, request.connectToEntry);
    if (!target)
        return nullptr;
    auto origin = std::make_unique<DNSOverHTTPSOrigin>();
    origin->target = std::move(*target);
    return origins_.emplace(std::move(key), std::move(origin)).first->second.get();
}

void DNSOverHTTPSShard::dispatch(DNSOverHTTPSOrigin& origin) {
    // A request moved off a connection given up that no connection may carry yet waits
    // for a new one without holding up the others behind it.
    for (std::size_t i = 0; i < origin.waiting.size();) {
        DNSOverHTTPSExchange* exchange = origin.waiting[i];
        DNSOverHTTPSConnection* carrier = nullptr;
        for (const auto& connection : origin.connections) {
            if (connection->hasRoom() && connection->mayCarry(*exchange)) {
                carrier = connection.get();
                break;
            }
        }
        if (carrier == nullptr) {
            if (static_cast<long>(origin.connections.size()) >= connectionCap_) {
                if (exchange->needsLifeSince == Clock::time_point::min())
                    return;
                ++i;
                continue;
            }
            openConnection(origin);
            carrier = origin.connections.back().get();
            if (!carrier->hasRoom())
                return;
        }
        origin.waiting.erase(origin.waiting.begin() + static_cast<std::ptrdiff_t>(i));
        carrier->add(exchange);
    }
}

void DNSOverHTTPSShard::openConnection(DNSOverHTTPSOrigin& origin) {
    auto connection = std::make_shared<DNSOverHTTPSConnection>(*this, origin, limits_.streamsPerConnection);
    origin.connections.push_back(connection);
    connection->open();
    if (origin.connections.size() > 1) {
        spread_ = true;
        if (limits_.spareConnectionIdle.count() > 0)
            armSpareTimer(connection->idleSince() + limits_.spareConnectionIdle);
    }
}

void DNSOverHTTPSShard::connectionHasRoom(DNSOverHTTPSOrigin& origin) {
    dispatch(origin);
}

void DNSOverHTTPSShard::connectionEnded(DNSOverHTTPSConnection& connection,
                                        std::vector<DNSOverHTTPSExchange*> unsent, std::exception_ptr setupError) {
    DNSOverHTTPSOrigin& origin = connection.origin();
    auto found = std::find_if(origin.connections.begin(), origin.connections.end(),
                              [&](const auto& held) { return held.get() == &connection; });
    if (found != origin.connections.end()) {
        // Released once the current event is handled: the connection is still on the stack.
        ended_.push_back(std::move(*found));
        origin.connections.erase(found);
    }
    if (setupError) {
        for (DNSOverHTTPSExchange* exchange : unsent)
            deliver(exchange, {}, setupError);
    } else {
        // Never sent: back to the front of the queue, in their order.
        for (auto it = unsent.rbegin(); it != unsent.rend(); ++it)
            origin.waiting.push_front(*it);
    }
    if (!stopped_)
        dispatch(origin);
}

void DNSOverHTTPSShard::finish(DNSOverHTTPSExchange* exchange, std::vector<std::uint8_t> body,
                               std::exception_ptr error) {
    DNSOverHTTPSOrigin* origin = exchange->origin;
    deliver(exchange, std::move(body), std::move(error));
    if (origin != nullptr && !origin->waiting.empty())
        dispatch(*origin);
}

void DNSOverHTTPSShard::lost(std::vector<DNSOverHTTPSExchange*> exchanges, std::exception_ptr error,
                             bool givenUp) {
    if (exchanges.empty())
        return;
    const Clock::time_point now = Clock::now();
    std::vector<DNSOverHTTPSExchange*> again;
    for (DNSOverHTTPSExchange* exchange : exchanges) {
        if (exchange->copyOf != nullptr || exchange->copy != nullptr) {
            // A copy lost goes no further; a request whose copy races on stays with it.
            if (exchange->copyOf != nullptr)
                deliverCopy(exchange, {}, error);
            continue;
        }
        if (now >= exchange->deadline) {
            // Its time is up whichever limit noticed first.
            deliver(exchange, {}, std::make_exception_ptr(EncryptedDNSError::timeout()));
        } else if (givenUp || !exchange->retried) {
            exchange->retried = true;
            if (givenUp)
                exchange->needsLifeSince = std::max(exchange->needsLifeSince, exchange->firstSent);
            again.push_back(exchange);
        } else {
            deliver(exchange, {}, error);
        }
    }
    // Retries go first: they were submitted before anything still waiting.
    std::sort(again.begin(), again.end(),
              [](const DNSOverHTTPSExchange* a, const DNSOverHTTPSExchange* b) { return a->deadline < b->deadline; });
    std::vector<DNSOverHTTPSOrigin*> touched;
    for (auto it = again.rbegin(); it != again.rend(); ++it) {
        DNSOverHTTPSExchange* exchange = *it;
        exchange->sent = false;
        exchange->bodyOffset = 0;
        exchange->status = 0;
        exchange->headerBytes = 0;
        exchange->reply.clear();
        exchange->origin->waiting.push_front(exchange);
        if (std::find(touched.begin(), touched.end(), exchange->origin) == touched.end())
            touched.push_back(exchange->origin);
    }
    if (stopped_)
        return;
    for (DNSOverHTTPSOrigin* origin : touched)
        dispatch(*origin);
}

void DNSOverHTTPSShard::suspectQuiet(DNSOverHTTPSOrigin& origin, DNSOverHTTPSConnection& givenUp,
                                     std::chrono::steady_clock::duration quiet) {
    const Clock::time_point now = Clock::now();
    for (const auto& connection : origin.connections) {
        if (connection.get() != &givenUp && connection->quietFor(now) >= quiet)
            connection->suspect();
    }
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
    ended_.clear();
    trimAfterBurst();
}

// The timer stays set for the soonest deadline, and is only set again when it fires: a
// request that ends early leaves it, so steady traffic costs one wake-up per time limit,
// and an idle shard none once the last deadline has passed.
void DNSOverHTTPSShard::armTimer() {
    if (oldest_ == nullptr || stopped_)
        return;
    if (timerArmed_ && timerAt_ <= oldest_->deadline)
        return;
    timerArmed_ = true;
    timerAt_ = oldest_->deadline;
    timer_.expires_at(timerAt_);
    timer_.async_wait([this](const asio::error_code& error) {
        if (error)
            return;
        Turn turn(*this);
        timerArmed_ = false;
        expire();
        armTimer();
    });
}

void DNSOverHTTPSShard::expire() {
    const Clock::time_point now = Clock::now();
    std::vector<DNSOverHTTPSOrigin*> touched;
    while (oldest_ != nullptr && oldest_->deadline <= now) {
        DNSOverHTTPSExchange* exchange = oldest_;
        // Expiring in submission order, a waiting one is at or near the front.
        takeBack(exchange);
        if (exchange->origin != nullptr &&
            std::find(touched.begin(), touched.end(), exchange->origin) == touched.end())
            touched.push_back(exchange->origin);
        deliver(exchange, {}, std::make_exception_ptr(EncryptedDNSError::timeout()));
    }
    for (DNSOverHTTPSOrigin* origin : touched)
        dispatch(*origin);
}

void DNSOverHTTPSShard::takeBack(DNSOverHTTPSExchange* exchange) {
    if (exchange->connection != nullptr) {
        exchange->connection->remove(exchange);
    } else if (exchange->origin != nullptr) {
        auto& waiting = exchange->origin->waiting;
        auto found = std::find(waiting.begin(), waiting.end(), exchange);
        if (found != waiting.end())
            waiting.erase(found);
    }
}

void DNSOverHTTPSShard::unlink(DNSOverHTTPSExchange* exchange) {
    (exchange->older ? exchange->older->newer : oldest_) = exchange->newer;
    (exchange->newer ? exchange->newer->older : newest_) = exchange->older;
    exchange->older = exchange->newer = nullptr;
}

bool DNSOverHTTPSShard::heardSince(const DNSOverHTTPSOrigin& origin, Clock::time_point moment) const {
    return std::any_of(origin.connections.begin(), origin.connections.end(),
                       [&](const auto& connection) { return connection->heardSince(moment); });
}

void DNSOverHTTPSShard::race(DNSOverHTTPSExchange* exchange) {
    auto* copy = new DNSOverHTTPSExchange;
    copy->request = exchange->request;
    copy->deadline = exchange->deadline;
    copy->origin = exchange->origin;
    copy->path = std::string_view(copy->request.url).substr(
        static_cast<std::size_t>(exchange->path.data() - exchange->request.url.data()), exchange->path.size());
    copy->retried = true;
    copy->firstSent = exchange->firstSent;
    copy->needsLifeSince = exchange->firstSent;
    copy->copyOf = exchange;
    exchange->copy = copy;
    // Beside the request in the list of deadlines, which stays in order.
    copy->older = exchange;
    copy->newer = exchange->newer;
    (exchange->newer ? exchange->newer->older : newest_) = copy;
    exchange->newer = copy;
    ++live_;
    copy->origin->waiting.push_front(copy);
    dispatch(*copy->origin);
}

void DNSOverHTTPSShard::deliverCopy(DNSOverHTTPSExchange* copy, std::vector<std::uint8_t> body,
                                    std::exception_ptr error) {
    DNSOverHTTPSExchange* original = copy->copyOf;
    unlink(copy);
    --live_;
    delete copy;
    if (original == nullptr)
        return;
    original->copy = nullptr;
    if (error)
        return;
    // Answered first: the request leaves wherever it waits and takes this answer.
    takeBack(original);
    deliver(original, std::move(body), nullptr);
}

void DNSOverHTTPSShard::deliver(DNSOverHTTPSExchange* exchange, std::vector<std::uint8_t> body,
                                std::exception_ptr error) {
    if (exchange->copyOf != nullptr)
        return deliverCopy(exchange, std::move(body), std::move(error));
    if (DNSOverHTTPSExchange* copy = exchange->copy) {
        // The copy may still be answered on its connection; it then ends quietly.
        copy->copyOf = nullptr;
        exchange->copy = nullptr;
        if (copy->connection == nullptr) {
            takeBack(copy);
            deliverCopy(copy, {}, nullptr);
        }
    }
    unlink(exchange);
    --live_;
    Completion completion = std::move(exchange->completion);
    delete exchange;
    load_.fetch_sub(1, std::memory_order_relaxed);
    try {
        completion(std::move(body), std::move(error));
    } catch (...) {
        // A completion that throws must not end the shard's thread.
    }
}

// A connection beyond the first to a server is kept while it is used: requests ride the
// first connection with room, so once traffic falls back, the spares carry nothing, and
// each closes when it has been idle for spareConnectionIdle (TLS and HTTP/2 state on our
// side, a slot on the server's). The timer is set only while spares are open, for the
// soonest a spare may have been idle long enough.
void DNSOverHTTPSShard::armSpareTimer(Clock::time_point at) {
    if (stopped_ || (spareTimerArmed_ && spareTimer_.expiry() <= at))
        return;
    spareTimerArmed_ = true;
    spareTimer_.expires_at(at);
    spareTimer_.async_wait([this](const asio::error_code& error) {
        if (error)
            return;
        Turn turn(*this);
        spareTimerArmed_ = false;
        closeIdleSpares();
    });
}

void DNSOverHTTPSShard::closeIdleSpares() {
    if (stopped_)
        return;
    const Clock::time_point now = Clock::now();
    const auto idleLimit = limits_.spareConnectionIdle;
    Clock::time_point next = Clock::time_point::max();
    bool closed = false;
    for (auto& [key, origin] : origins_) {
        auto& connections = origin->connections;
        // A connection that takes no new request (one that refused a stream) is kept only
        // while it still carries some, and is no first connection to keep.
        bool first = true;
        for (std::size_t i = 0; i < connections.size();) {
            DNSOverHTTPSConnection& connection = *connections[i];
            const bool idle = connection.load() == 0;
            const bool takesNone = !connection.hasRoom();
            if (idle && (takesNone || (!first && now - connection.idleSince() >= idleLimit))) {
                connection.abandon();
                ended_.push_back(std::move(connections[i]));
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
                closed = true;
                continue;
            }
            if (takesNone)
                next = std::min(next, now + idleLimit);
            else if (!first)
                next = std::min(next, (idle ? connection.idleSince() : now) + idleLimit);
            first = false;
            ++i;
        }
    }
    if (next != Clock::time_point::max())
        armSpareTimer(next);
    else
        spread_ = false;
    if (!closed)
        return;
    ended_.clear();
    if (trimWithSpares_ && !spread_) {
        trimWithSpares_ = false;
        ::malloc_trim(0);
    }
}

// With no idle time (spareConnectionIdle 0): every spare closes as soon as the shard drains.
void DNSOverHTTPSShard::closeSpares() {
    spread_ = false;
    for (auto& [key, origin] : origins_) {
        while (origin->connections.size() > 1) {
            origin->connections.back()->abandon();
            ended_.push_back(std::move(origin->connections.back()));
            origin->connections.pop_back();
        }
    }
    // Released here, after the event that drained the burst.
    ended_.clear();
}

// A burst that had many requests live at once leaves whole pages behind once it has
// drained: they go back to the system, with the queues' room; the spares' own memory
// goes back when they close.
void DNSOverHTTPSShard::trimAfterBurst() {
    if (live_ != 0)
        return;
    if (spread_ && limits_.spareConnectionIdle.count() <= 0)
        closeSpares();
    if (peak_ < burstWorthTrimming)
        return;
    peak_ = 0;
    trimWithSpares_ = spread_;
    batch_ = {};
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            queue_ = {};
    }
    for (auto& [key, origin] : origins_)
        origin->waiting.shrink_to_fit();
    ::malloc_trim(0);
}

void DNSOverHTTPSShard::failEverything() {
    stopped_ = true;
    timer_.cancel();
    spareTimer_.cancel();
    {
        std::lock_guard lock(mutex_);
        batch_.swap(queue_);
        queued_.store(0);
    }
    for (auto& [key, origin] : origins_) {
        for (const auto& connection : origin->connections)
            connection->abandon();
        origin->waiting.clear();
    }
    while (oldest_ != nullptr) {
        oldest_->connection = nullptr;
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
