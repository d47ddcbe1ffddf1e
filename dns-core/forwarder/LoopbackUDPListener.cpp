#include "dns-core/forwarder/LoopbackUDPListener.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "dns-core/upstream/DNSCompletionScope.hpp"
#include "dns-core/wire/DNSUDPTruncation.hpp"
#include "dns-core/wire/DNSQueryView.hpp"

namespace {

constexpr std::size_t batchSize = 32;
// Beyond this many replies a batch given on another thread does not keep its buffers.
constexpr std::size_t largeBatch = 256;
// Room for the largest datagram, so no query is ever cut short.
constexpr std::size_t datagramBufferSize = 65536;
// Where a datagram's first bytes land: the heads of a batch lie together, so a batch of
// ordinary queries touches a few pages, not one page in each 64 KB room; only a longer
// datagram reaches its room's tail.
constexpr std::size_t datagramHeadSize = 1024;
// Bursts of thousands of replies (a slow upstream answering at once) fit in the queues.
constexpr int socketBufferBytes = 4 << 20;

// "a.b.c.d:port", as inet_ntop and the port would give it, without the formatted
// printing inet_ntop does for every query.
std::string clientText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN + 6];
    char* end = text;
    const std::uint32_t host = ntohl(address.sin_addr.s_addr);
    for (int shift = 24; shift >= 0; shift -= 8) {
        end = std::to_chars(end, text + sizeof text, (host >> shift) & 0xFF).ptr;
        *end++ = shift > 0 ? '.' : ':';
    }
    end = std::to_chars(end, text + sizeof text, ntohs(address.sin_port)).ptr;
    return std::string(text, end);
}

}  // namespace

// The replies a serving thread collects while it handles one received batch, sent
// together with one sendmmsg. A completion that runs inline on that thread finds the
// batch through `current`; one that runs anywhere else finds none and sends on its own.
class LoopbackUDPListener::Batch {
public:
    // A batch without owner is never any thread's current one.
    explicit Batch(const LoopbackUDPListener* owner) : owner_(owner) { outgoing_.reserve(batchSize); }

    static Batch* current(const LoopbackUDPListener* owner) {
        return current_ && current_->owner_ == owner ? current_ : nullptr;
    }

    // Makes this the calling thread's batch for the scope's life.
    class Scope {
    public:
        explicit Scope(Batch& batch) { current_ = &batch; }
        ~Scope() { current_ = nullptr; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    void add(const sockaddr_in& client, std::vector<std::uint8_t> reply) {
        outgoing_.push_back({client, std::move(reply)});
    }
    std::vector<Outgoing>& outgoing() { return outgoing_; }

    // Never blocks: a reply the socket cannot take at once is dropped, as UDP may.
    void send(int socket) {
        const std::size_t count = outgoing_.size();
        if (count == 0)
            return;
        headers_.resize(count);
        vectors_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto& outgoing = outgoing_[i];
            vectors_[i] = {outgoing.reply.data(), outgoing.reply.size()};
            headers_[i] = {};
            headers_[i].msg_hdr.msg_name = &outgoing.client;
            headers_[i].msg_hdr.msg_namelen = sizeof outgoing.client;
            headers_[i].msg_hdr.msg_iov = &vectors_[i];
            headers_[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t next = 0;
        while (next < count) {
            const int sent =
                sendmmsg(socket, headers_.data() + next, static_cast<unsigned>(count - next), MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR)
                continue;
            // A failure belongs to the first message not sent: skip it and go on.
            next += sent > 0 ? static_cast<std::size_t>(sent) : 1;
        }
        outgoing_.clear();
    }

    // A batch that a burst made large gives its memory back instead of keeping it for
    // the thread's next event.
    void trim() {
        if (outgoing_.capacity() <= largeBatch)
            return;
        outgoing_ = {};
        outgoing_.reserve(batchSize);
        headers_ = {};
        vectors_ = {};
    }

private:
    static thread_local Batch* current_;

    const LoopbackUDPListener* owner_;
    std::vector<Outgoing> outgoing_;
    std::vector<mmsghdr> headers_;
    std::vector<iovec> vectors_;
};

thread_local LoopbackUDPListener::Batch* LoopbackUDPListener::Batch::current_ = nullptr;

// The replies for one listener that the calling thread collects within its completion
// scope. Entries stay with the thread, so that their buffers serve the next scope.
struct LoopbackUDPListener::Deferred {
    struct Entry {
        std::shared_ptr<LoopbackUDPListener> owner;  // none: a free entry
        Batch batch{nullptr};
    };
    std::vector<std::unique_ptr<Entry>> entries;
    bool scheduled = false;

    static Deferred& ofThisThread() {
        thread_local Deferred deferred;
        return deferred;
    }
};

std::shared_ptr<LoopbackUDPListener> LoopbackUDPListener::create(std::weak_ptr<DNSQueryHandler> handler,
                                                                 std::size_t threadCount,
                                                                 std::shared_ptr<DNSQueryHandlerCalls> calls) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw std::system_error(errno, std::system_category());
    if (!calls)
        calls = std::make_shared<DNSQueryHandlerCalls>();
    return std::shared_ptr<LoopbackUDPListener>(new LoopbackUDPListener(
        std::move(handler), std::max<std::size_t>(threadCount, 1), std::move(calls), socket));
}

LoopbackUDPListener::LoopbackUDPListener(std::weak_ptr<DNSQueryHandler> handler, std::size_t threadCount,
                                         std::shared_ptr<DNSQueryHandlerCalls> calls, int socket)
    : handler_(std::move(handler)), calls_(std::move(calls)), threadCount_(threadCount), socket_(socket) {}

LoopbackUDPListener::~LoopbackUDPListener() {
    if (socket_ >= 0)
        ::close(socket_);
}

std::error_code LoopbackUDPListener::start(std::uint16_t port) {
    std::lock_guard lock(lifecycleMutex_);
    if (stopping_.load())
        return std::make_error_code(std::errc::operation_canceled);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {errno, std::system_category()};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {errno, std::system_category()};
    port_ = ntohs(address.sin_port);
    // Larger queues only help; the system caps them at its own limits.
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &socketBufferBytes, sizeof socketBufferBytes);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &socketBufferBytes, sizeof socketBufferBytes);

    auto self = shared_from_this();
    for (std::size_t i = 0; i < threadCount_; ++i)
        threads_.emplace_back([self, i] { self->serve(i); });
    threads_.emplace_back([self] { self->sendQueued(); });
    return {};
}

void LoopbackUDPListener::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(lifecycleMutex_);
        if (stopping_.exchange(true))
            return;
        // Wakes every thread blocked in recvmmsg, and the sending thread.
        ::shutdown(socket_, SHUT_RDWR);
        threads = std::move(threads_);
    }
    {
        std::lock_guard lock(readersMutex_);
    }
    readersChanged_.notify_all();
    {
        std::unique_lock lock(queueMutex_);
        queued_.clear();
        // A reply on its way out from another thread still uses the socket.
        directSendsEnded_.wait(lock, [&] { return directSends_ == 0; });
    }
    queueChanged_.notify_all();
    for (auto& thread : threads) {
        // The calling thread may be a serving one (a callback stopped the forwarder): it
        // sees stopping_ before it touches the socket again and leaves.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    ::close(socket_);
    socket_ = -1;
}

void LoopbackUDPListener::serve(std::size_t index) {
    // Left uninitialised: only the pages that datagrams actually fill are ever touched.
    std::unique_ptr<std::uint8_t[]> heads(new std::uint8_t[batchSize * datagramHeadSize]);
    std::unique_ptr<std::uint8_t[]> tails(new std::uint8_t[batchSize * (datagramBufferSize - datagramHeadSize)]);
    std::vector<std::uint8_t> joined;  // a datagram longer than its head, in one piece
    std::array<mmsghdr, batchSize> messages{};
    std::array<std::array<iovec, 2>, batchSize> vectors{};
    std::array<sockaddr_in, batchSize> senders{};
    Batch batch(this);
    // Each query's completion holds the listener through this thread's own count of
    // references, so that the serving threads write no shared count on every query.
    auto holder = std::make_shared<std::shared_ptr<LoopbackUDPListener>>(shared_from_this());
    const std::shared_ptr<LoopbackUDPListener> owner(holder, holder->get());
    holder.reset();

    while (!stopping_.load()) {
        if (index >= readers_.load(std::memory_order_relaxed)) {
            std::unique_lock lock(readersMutex_);
            readersChanged_.wait(lock, [&] { return stopping_.load() || index < readers_.load(); });
            if (stopping_.load())
                break;
        }
        for (std::size_t i = 0; i < batchSize; ++i) {
            vectors[i][0] = {heads.get() + i * datagramHeadSize, datagramHeadSize};
            vectors[i][1] = {tails.get() + i * (datagramBufferSize - datagramHeadSize),
                             datagramBufferSize - datagramHeadSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = vectors[i].data();
            messages[i].msg_hdr.msg_iovlen = vectors[i].size();
        }
        const int received = recvmmsg(socket_, messages.data(), batchSize, MSG_WAITFORONE, nullptr);
        if (stopping_.load())
            break;
        if (received <= 0)
            continue;  // interrupted, or short of memory for a moment
        adjustReaders(index, static_cast<std::size_t>(received));

        {
            // Held for the batch only: when the forwarder goes, its release at the end of
            // the scope may stop this listener from this very thread.
            const DNSQueryHandlerCalls::Scope call = calls_->enter(handler_);
            if (DNSQueryHandler* handler = call.handler()) {
                Batch::Scope scope(batch);
                for (int i = 0; i < received && !stopping_.load(); ++i) {
                    const std::size_t length = messages[i].msg_len;
                    if (length < DNSHeader::length)
                        continue;
                    std::span<const std::uint8_t> query(static_cast<const std::uint8_t*>(vectors[i][0].iov_base),
                                                        length);
                    if (length > datagramHeadSize) {
                        const auto* head = static_cast<const std::uint8_t*>(vectors[i][0].iov_base);
                        const auto* tail = static_cast<const std::uint8_t*>(vectors[i][1].iov_base);
                        joined.assign(head, head + datagramHeadSize);
                        joined.insert(joined.end(), tail, tail + (length - datagramHeadSize));
                        query = joined;
                    }
                    // Read once: the handler decides from the same view that sizes the reply.
                    std::optional<DNSQueryView> view;
                    try {
                        view = DNSQueryView::read(query);
                    } catch (const std::exception&) {
                        // Out of memory: handed over unread, answered within 512 bytes.
                    }
                    if (view) {
                        handler->handleReadQuery(*view, query, clientText(senders[i]),
                                                 completionFor(owner, senders[i], DNSUDPTruncation::clientLimit(*view)));
                    } else {
                        handler->handleQuery(query, clientText(senders[i]),
                                             completionFor(owner, senders[i], DNSUDPTruncation::ClientLimit{}));
                    }
                }
            }
        }
        if (!stopping_.load())
            batch.send(socket_);
    }
}

void LoopbackUDPListener::adjustReaders(std::size_t index, std::size_t received) {
    const std::size_t now = readers_.load(std::memory_order_relaxed);
    if (received == batchSize && now < threadCount_) {
        // More waiting than one read takes: another thread joins.
        {
            std::lock_guard lock(readersMutex_);
            if (readers_.load() < threadCount_)
                readers_.fetch_add(1);
        }
        readersChanged_.notify_all();
    } else if (received == 1 && index > 0 && index + 1 == now) {
        // The newest reader found the socket all but empty: it steps back.
        std::lock_guard lock(readersMutex_);
        if (readers_.load() == index + 1)
            readers_.fetch_sub(1);
    }
}

DNSQueryHandler::ReplyCompletion LoopbackUDPListener::completionFor(const std::shared_ptr<LoopbackUDPListener>& owner,
                                                                    const sockaddr_in& client,
                                                                    DNSUDPTruncation::ClientLimit limit) {
    return [self = owner, client, limit](DNSQueryHandler::Reply reply) {
        if (!reply)
            return;
        auto datagram = DNSUDPTruncation::fitted(std::move(*reply), limit);
        if (Batch* batch = Batch::current(self.get())) {
            batch->add(client, std::move(datagram));
        } else if (!defer(self, client, datagram)) {
            self->queue(client, std::move(datagram));
        }
    };
}

void LoopbackUDPListener::queue(const sockaddr_in& client, std::vector<std::uint8_t> reply) {
    bool wake = false;
    {
        std::unique_lock lock(queueMutex_);
        if (stopping_.load())
            return;
        if (queued_.empty() && senderWaiting_ && directSends_ == 0) {
            ++directSends_;
            lock.unlock();
            sendNow(client, reply);
            lock.lock();
            if (--directSends_ == 0 && stopping_.load())
                directSendsEnded_.notify_all();
            return;
        }
        queued_.push_back({client, std::move(reply)});
        // Only the first reply of a batch has to wake the sender.
        wake = senderWaiting_ && queued_.size() == 1;
    }
    if (wake)
        queueChanged_.notify_one();
}

bool LoopbackUDPListener::defer(const std::shared_ptr<LoopbackUDPListener>& owner, const sockaddr_in& client,
                                std::vector<std::uint8_t>& reply) {
    Deferred& deferred = Deferred::ofThisThread();
    Deferred::Entry* free = nullptr;
    for (const auto& entry : deferred.entries) {
        if (entry->owner == owner) {
            entry->batch.add(client, std::move(reply));
            return true;
        }
        if (!entry->owner && free == nullptr)
            free = entry.get();
    }
    if (!deferred.scheduled) {
        if (!DNSCompletionScope::defer(&LoopbackUDPListener::sendDeferred, nullptr))
            return false;
        deferred.scheduled = true;
    }
    if (free == nullptr)
        free = deferred.entries.emplace_back(std::make_unique<Deferred::Entry>()).get();
    free->owner = owner;
    free->batch.add(client, std::move(reply));
    return true;
}

void LoopbackUDPListener::sendDeferred(void*) {
    Deferred& deferred = Deferred::ofThisThread();
    deferred.scheduled = false;
    for (const auto& entry : deferred.entries) {
        if (!entry->owner)
            continue;
        entry->owner->sendAside(entry->batch);
        // May be the last hold on the listener.
        entry->owner.reset();
    }
}

void LoopbackUDPListener::sendAside(Batch& batch) {
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_.load()) {
            batch.outgoing().clear();
            batch.trim();
            return;
        }
        ++directSends_;
    }
    batch.send(socket_);
    batch.trim();
    std::lock_guard lock(queueMutex_);
    if (--directSends_ == 0 && stopping_.load())
        directSendsEnded_.notify_all();
}

// Never blocks: a reply the socket cannot take at once is dropped, as UDP may.
void LoopbackUDPListener::sendNow(const sockaddr_in& client, const std::vector<std::uint8_t>& reply) {
    while (::sendto(socket_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&client),
                    sizeof client) < 0 &&
           errno == EINTR) {
    }
}

void LoopbackUDPListener::sendQueued() {
    Batch batch(nullptr);
    while (true) {
        {
            std::unique_lock lock(queueMutex_);
            senderWaiting_ = true;
            queueChanged_.wait(lock, [&] { return stopping_.load() || !queued_.empty(); });
            senderWaiting_ = false;
            if (stopping_.load())
                return;
            std::swap(queued_, batch.outgoing());
        }
        batch.send(socket_);
    }
}
