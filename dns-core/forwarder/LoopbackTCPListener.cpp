#include "dns-core/forwarder/LoopbackTCPListener.hpp"

#include <syslog.h>

#include <algorithm>
#include <array>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <chrono>
#include <list>
#include <string>
#include <vector>

#include "dns-core/forwarder/LoopbackSocket.hpp"

namespace {

// Accepting fails for a while when the process runs out of descriptors or memory;
// trying again at once would only spin.
constexpr std::chrono::milliseconds acceptRetryDelay{50};
constexpr std::size_t largestClientCap = 512;
constexpr std::size_t smallestClientCap = 16;
constexpr auto shedWarningInterval = std::chrono::minutes(1);

std::string clientText(const asio::ip::tcp::endpoint& endpoint) {
    std::string text = endpoint.address().to_string();
    char port[8];
    const auto end = std::to_chars(port, port + sizeof port, endpoint.port()).ptr;
    return text + ":" + std::string(port, end);
}

}  // namespace

// The open client connections: how many, and the idle ones oldest first, so the cap can
// close the one idle the longest.
struct LoopbackTCPListener::ClientTable {
    using Idle = std::list<std::weak_ptr<Connection>>;
    // A connection's place in the table; guarded by the table's mutex.
    struct Entry {
        // True while the connection holds a place in `open`. Once it is false, setIdle,
        // startWaiting and release leave the entry alone, so a connection already picked for
        // closing cannot give its place back twice.
        bool counted = false;
        bool idle = false;
        bool waiting = false;  // its query is with the upstream
        // Meaningful only while counted and idle are both true; at other times the list has no
        // node for this connection.
        Idle::iterator position;
    };

    ClientTable(std::size_t cap, std::size_t waitingCap, std::chrono::milliseconds idleTimeout)
        : cap(cap), waitingCap(waitingCap), idleTimeout(idleTimeout) {}

    // Counts a new connection in; the connection to close to make room for it (none when
    // there was room), or the new one itself when every open connection is busy.
    std::shared_ptr<Connection> admit(const std::shared_ptr<Connection>& connection, Entry& entry);
    void setIdle(const std::shared_ptr<Connection>& connection, Entry& entry, bool idle);
    // Counts a busy connection as waiting for the upstream; false (and not counted) when
    // the waiting cap is reached.
    bool startWaiting(Entry& entry);
    void release(Entry& entry);
    void warnShedding();

    const std::size_t cap;
    const std::size_t waitingCap;
    const std::chrono::milliseconds idleTimeout;
    mutable std::mutex mutex;
    std::size_t open = 0;     // guarded by mutex
    // Waiting connections are a subset of the open, busy ones: startWaiting refuses idle entries,
    // and setIdle clears the flag when an entry turns idle again.
    std::size_t waiting = 0;  // guarded by mutex
    // Holds weak pointers, so the table does not keep a connection alive; its pending handlers do
    // that.
    Idle idle;             // guarded by mutex
    std::chrono::steady_clock::time_point lastWarning{};  // guarded by mutex
    std::size_t shedSinceWarning = 0;                     // guarded by mutex
};

// One client connection and its single query. Its handlers run on its strand; the idle
// timer and the cap close it from there too.
class LoopbackTCPListener::Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::ip::tcp::socket socket, std::shared_ptr<AsioThreadPool::Context> context,
               std::weak_ptr<DNSQueryHandler> handler, std::shared_ptr<DNSQueryHandlerCalls> calls,
               std::shared_ptr<ClientTable> clients)
        : context_(std::move(context)),
          socket_(std::move(socket)),
          strand_(asio::make_strand(*context_)),
          idleTimer_(strand_),
          handler_(std::move(handler)),
          calls_(std::move(calls)),
          clients_(std::move(clients)) {}

    // Handed to admit by the accept loop. The reference may be taken without the lock, but the
    // fields are read and written only under the table's mutex.
    ClientTable::Entry& entry() { return entry_; }

    // Runs on the strand because the accept handler that calls it does not. The remote endpoint
    // cannot be read when the client has already gone, and the connection then closes before
    // reading anything.
    void start() {
        asio::dispatch(strand_, [self = shared_from_this()] {
            asio::error_code error;
            const auto remote = self->socket_.remote_endpoint(error);
            if (error)
                return self->close();
            self->clientAddress_ = clientText(remote);
            self->becomeIdle();
            self->readLength();
        });
    }

    // Closes the connection from any thread.
    void shed() {
        asio::dispatch(strand_, [self = shared_from_this()] { self->close(); });
    }

private:
    template <typename Handler>
    auto onStrand(Handler&& handler) {
        return asio::bind_executor(strand_, std::forward<Handler>(handler));
    }

    // Waiting for the client: a query still arriving, or a reply it does not take.
    void becomeIdle() {
        // Right after admit the entry is already idle, so this changes nothing and the connection
        // keeps its place in accepting order. After a reply it moves the connection to the back of
        // the list and frees its waiting place.
        clients_->setIdle(shared_from_this(), entry_, true);
        idleTimer_.expires_after(clients_->idleTimeout);
        idleTimer_.async_wait(onStrand([self = shared_from_this()](const asio::error_code& error) {
            // A cancelled or re-armed timer also completes, but with an error, and must not close
            // the connection.
            if (!error)
                self->close();
        }));
    }

    // Takes the connection out of reach of both the cap and the idle timer while its query is
    // being decided. From here on it is the handler's reply that moves it forward.
    void becomeBusy() {
        clients_->setIdle(shared_from_this(), entry_, false);
        idleTimer_.cancel();
    }

    // The idle timer is not re-armed between the length and the query, so both have to arrive
    // within one idleTimeout, however slowly the client sends.
    void readLength() {
        asio::async_read(socket_, asio::buffer(prefix_),
                         onStrand([self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                             if (error || count != self->prefix_.size())
                                 return self->close();
                             // The length is big-endian: the bytes 0x01 0x2C give 256 + 44 = 300.
                             // It is checked before the buffer is sized to it.
                             const std::size_t length = std::size_t{self->prefix_[0]} << 8 | self->prefix_[1];
                             if (length < LoopbackTCPListener::minimumQueryLength ||
                                 length > LoopbackTCPListener::maximumQueryLength)
                                 return self->close();
                             self->buffer_.resize(length);
                             self->readQuery();
                         }));
    }

    void readQuery() {
        asio::async_read(socket_, asio::buffer(buffer_),
                         onStrand([self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                             // closed_ is checked as well because a read may have completed
                             // successfully just before the connection was closed, with its
                             // handler still queued on the strand.
                             if (error || count != self->buffer_.size() || self->closed_)
                                 return self->close();
                             self->becomeBusy();
                             // Lives to the end of this handler, and so spans the whole
                             // handleQuery call. A null handler means there is nobody to answer,
                             // and the client is disconnected without a reply.
                             const DNSQueryHandlerCalls::Scope call = self->calls_->enter(self->handler_);
                             DNSQueryHandler* handler = call.handler();
                             if (handler == nullptr)
                                 return self->close();
                             // The callback holds the connection, which keeps it alive with no
                             // read or timer pending. It may run inside this call or later on
                             // another thread, hence the atomic flag.
                             handler->handleQuery(self->buffer_, self->clientAddress_,
                                                  [self](DNSQueryHandler::Reply reply) {
                                                      self->replied_.store(true, std::memory_order_release);
                                                      self->deliver(std::move(reply));
                                                  });
                             // Not answered within the call: the query waits for the
                             // upstream, within the waiting cap or not at all.
                             if (!self->replied_.load(std::memory_order_acquire) &&
                                 !self->clients_->startWaiting(self->entry_)) {
                                 // The query may still be with the handler; a reply that comes
                                 // later finds closed_ set in send and is dropped.
                                 self->close();
                                 self->clients_->warnShedding();
                             }
                         }));
    }

    // May run on any thread; the socket is only touched again on the strand.
    void deliver(DNSQueryHandler::Reply reply) {
        const bool queued = context_->postIfOpen(
            onStrand([self = shared_from_this(), reply = std::move(reply)]() mutable { self->send(std::move(reply)); }));
        // The pool is stopping; the socket closes when the connection goes, after the
        // pool's shutdown.
        if (!queued)
            context_->releaseAfterShutdown(shared_from_this());
    }

    void send(DNSQueryHandler::Reply reply) {
        // An empty reply means the query goes unanswered, which over TCP is shown by closing the
        // connection.
        if (closed_ || !reply || reply->size() > LoopbackTCPListener::maximumReplyLength)
            return close();
        const std::size_t length = reply->size();
        buffer_.clear();
        buffer_.reserve(2 + length);
        // Prefix and reply share one buffer and go out in one write. A reply of 300 bytes gets the
        // prefix 0x01 0x2C and makes 302 bytes in all.
        buffer_.push_back(static_cast<std::uint8_t>(length >> 8));
        buffer_.push_back(static_cast<std::uint8_t>(length & 0xFF));
        buffer_.insert(buffer_.end(), reply->begin(), reply->end());
        // Comes before the write so that a client which does not read its reply is bound by the
        // idle timeout and can be closed to make room for others.
        becomeIdle();
        asio::async_write(socket_, asio::buffer(buffer_),
                          onStrand([self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); }));
    }

    // Must run on the strand. Closing the socket makes any pending read or write complete with an
    // error, and those handlers call close again; the flag turns such repeats into no-ops, so the
    // place is released once.
    void close() {
        if (closed_)
            return;
        closed_ = true;
        idleTimer_.cancel();
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        clients_->release(entry_);
    }

    // First, so that the socket and timer below go before the context they were made on.
    const std::shared_ptr<AsioThreadPool::Context> context_;
    asio::ip::tcp::socket socket_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer idleTimer_;
    const std::weak_ptr<DNSQueryHandler> handler_;
    const std::shared_ptr<DNSQueryHandlerCalls> calls_;
    const std::shared_ptr<ClientTable> clients_;
    ClientTable::Entry entry_;  // guarded by the table's mutex
    // Touched only on the strand, so it needs no lock.
    bool closed_ = false;
    std::atomic<bool> replied_{false};
    std::string clientAddress_;
    std::array<std::uint8_t, 2> prefix_{};
    std::vector<std::uint8_t> buffer_;  // the query, then the framed reply
};

std::shared_ptr<LoopbackTCPListener::Connection> LoopbackTCPListener::ClientTable::admit(
    const std::shared_ptr<Connection>& connection,
                                                                       Entry& entry) {
    std::shared_ptr<Connection> shed;
    {
        // With a cap of 2, A idle and B busy, a new C takes A's place: open goes from 2 to 1 and
        // back to 2, and A is returned. With A and B both busy, C itself is returned and never
        // counted.
        std::lock_guard lock(mutex);
        while (open >= cap && !idle.empty()) {
            // The longest idle; one already gone has released its own place.
            auto oldest = idle.front().lock();
            idle.pop_front();
            if (!oldest)
                continue;
            // The place is given up here, before the socket is really closed. Clearing both flags
            // makes the later release do nothing, and stops the connection from using its removed
            // list position if its query arrives in the meantime.
            oldest->entry().idle = false;
            oldest->entry().counted = false;
            --open;
            shed = std::move(oldest);
            break;
        }
        if (open >= cap) {
            shed = connection;
        } else {
            // Idle from its accept, in the order of accepting.
            entry.counted = true;
            entry.idle = true;
            entry.position = idle.insert(idle.end(), connection);
            ++open;
        }
    }
    // Only after the lock is gone: warnShedding takes the same mutex, which is not recursive.
    if (shed)
        warnShedding();
    return shed;
}

void LoopbackTCPListener::ClientTable::setIdle(const std::shared_ptr<Connection>& connection, Entry& entry,
                                               bool nowIdle) {
    std::lock_guard lock(mutex);
    // Covers a connection picked for closing whose strand has not yet run the close, and a
    // repeated call that would otherwise insert or erase a list node twice.
    if (!entry.counted || entry.idle == nowIdle)
        return;
    if (nowIdle && entry.waiting) {
        entry.waiting = false;
        --waiting;
    }
    entry.idle = nowIdle;
    if (nowIdle) {
        entry.position = idle.insert(idle.end(), connection);
    } else {
        idle.erase(entry.position);
    }
}

bool LoopbackTCPListener::ClientTable::startWaiting(Entry& entry) {
    std::lock_guard lock(mutex);
    // True here means only that the connection need not be closed for the waiting cap; one that
    // has lost its place is about to be closed anyway.
    if (!entry.counted || entry.idle || entry.waiting)
        return true;
    if (waiting >= waitingCap)
        return false;
    entry.waiting = true;
    ++waiting;
    return true;
}

// Undoes whatever the entry still holds: its list node if idle, its waiting count if waiting, and
// its place among the open ones.
void LoopbackTCPListener::ClientTable::release(Entry& entry) {
    std::lock_guard lock(mutex);
    if (!entry.counted)
        return;
    if (entry.idle)
        idle.erase(entry.position);
    if (entry.waiting)
        --waiting;
    entry.waiting = false;
    entry.idle = false;
    entry.counted = false;
    --open;
}

void LoopbackTCPListener::ClientTable::warnShedding() {
    std::size_t shed;
    {
        std::lock_guard lock(mutex);
        ++shedSinceWarning;
        const auto now = std::chrono::steady_clock::now();
        // The first closing is logged at once, as lastWarning still has its default value. If five
        // more follow within the minute they are only counted, and the next one after it reports
        // 6. The log call itself is made outside the lock.
        if (lastWarning != std::chrono::steady_clock::time_point{} && now - lastWarning < shedWarningInterval)
            return;
        lastWarning = now;
        shed = std::exchange(shedSinceWarning, 0);
    }
    syslog(LOG_WARNING,
           "ruv.idazezodu.zembdns/runtime: DNS over TCP: %zu client connection(s) open or %zu waiting for "
           "the upstream, the most allowed; closed %zu, the longest idle first",
           cap, waitingCap, shed);
}

// A quarter of the descriptors, within 16 to 512: a limit of 1024 gives 256, a limit of 40 gives
// 16 rather than 10, and an unlimited process gets 512.
std::size_t LoopbackTCPListener::clientCapFor(std::uint64_t descriptorLimit) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(descriptorLimit / 4, smallestClientCap, largestClientCap));
}

// Three quarters of the client cap, so that slow upstream answers cannot take up every connection:
// 256 gives 192. The minimum of 1 matters for a cap of 1, where the division gives 0.
std::size_t LoopbackTCPListener::waitingCapFor(std::size_t clientCap) {
    return std::max<std::size_t>(1, clientCap * 3 / 4);
}

std::size_t LoopbackTCPListener::openConnections() const {
    std::lock_guard lock(clients_->mutex);
    return clients_->open;
}

std::size_t LoopbackTCPListener::waitingConnections() const {
    std::lock_guard lock(clients_->mutex);
    return clients_->waiting;
}

std::shared_ptr<LoopbackTCPListener> LoopbackTCPListener::create(std::shared_ptr<AsioThreadPool::Context> context,
                                                                 std::weak_ptr<DNSQueryHandler> handler,
                                                                 std::shared_ptr<DNSQueryHandlerCalls> calls,
                                                                 Limits limits) {
    if (!calls)
        calls = std::make_shared<DNSQueryHandlerCalls>();
    // Every client and upstream connection is a descriptor: take all the system allows.
    const std::uint64_t descriptorLimit = LoopbackSocket::raiseDescriptorLimit();
    // Zero asks for a derived cap. A waiting cap that is not below the connection cap is replaced
    // too, since it would never take effect before the connection cap does.
    if (limits.maxConnections == 0)
        limits.maxConnections = clientCapFor(descriptorLimit);
    if (limits.maxWaiting == 0 || limits.maxWaiting >= limits.maxConnections)
        limits.maxWaiting = waitingCapFor(limits.maxConnections);
    auto listener = std::shared_ptr<LoopbackTCPListener>(
        new LoopbackTCPListener(std::move(context), std::move(handler), std::move(calls), limits));
    asio::error_code error;
    // Opened here, so that running out of descriptors throws from create; start reports its own
    // failures as an error code.
    listener->acceptor_.open(asio::ip::tcp::v4(), error);
    if (error)
        throw std::system_error(error);
    return listener;
}

LoopbackTCPListener::LoopbackTCPListener(std::shared_ptr<AsioThreadPool::Context> context,
                                         std::weak_ptr<DNSQueryHandler> handler,
                                         std::shared_ptr<DNSQueryHandlerCalls> calls, Limits limits)
    : context_(std::move(context)),
      handler_(std::move(handler)),
      calls_(std::move(calls)),
      clients_(std::make_shared<ClientTable>(limits.maxConnections, limits.maxWaiting, limits.idleTimeout)),
      acceptor_(*context_),
      retryTimer_(*context_) {}

// After stop the acceptor is closed for good, so a later start is refused.
std::error_code LoopbackTCPListener::start(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return std::make_error_code(std::errc::operation_canceled);
    asio::error_code error;
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor_.bind({asio::ip::address_v4::loopback(), port}, error);
    if (!error)
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return {error.value(), std::system_category()};  // errno values, described like the UDP side
    // Read back from the socket because port 0 lets the system choose.
    port_ = acceptor_.local_endpoint(error).port();
    acceptNext();
    return {};
}

// Ends accepting only; connections already open finish by themselves. Cancelling the accept and
// the timer also lets go of the references their handlers hold on the listener.
void LoopbackTCPListener::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    asio::error_code ignored;
    retryTimer_.cancel();
    acceptor_.close(ignored);
}

// Called with mutex_ held, by start and by both handlers below, because the acceptor may not be
// used from two threads at once. One accept or one retry wait is pending at a time.
void LoopbackTCPListener::acceptNext() {
    acceptor_.async_accept(
        [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (!error) {
                auto connection = std::make_shared<Connection>(std::move(socket), self->context_, self->handler_,
                                                                  self->calls_, self->clients_);
                // Done before mutex_ is taken, so the listener's lock and the table's are not held
                // together. When the new connection is itself the one returned, it is never
                // started and is closed straight away.
                const auto shed = self->clients_->admit(connection, connection->entry());
                if (shed != connection)
                    connection->start();
                if (shed)
                    shed->shed();
            }
            std::lock_guard lock(self->mutex_);
            if (self->stopped_)
                return;
            if (!error) {
                self->acceptNext();
                return;
            }
            self->retryTimer_.expires_after(acceptRetryDelay);
            self->retryTimer_.async_wait([self](const asio::error_code& timerError) {
                // stop may run after the timer has fired but before this handler gets the lock, so
                // the flag is checked as well as the error.
                std::lock_guard lock(self->mutex_);
                if (!timerError && !self->stopped_)
                    self->acceptNext();
            });
        });
}
