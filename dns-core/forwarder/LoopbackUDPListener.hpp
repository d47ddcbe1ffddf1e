#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "dns-core/forwarder/DNSQueryHandler.hpp"
#include "dns-core/forwarder/DNSQueryHandlerCalls.hpp"
#include "dns-core/wire/DNSUDPTruncation.hpp"

// DNS over UDP on 127.0.0.1: one socket served by several threads, each receiving and
// sending in batches (recvmmsg/sendmmsg). Every datagram is one query, answered to its
// sender; a datagram under 12 bytes is dropped. A reply larger than the client can take
// goes out truncated (DNSUDPTruncation).
//
// Replies given inline by the handler join the receiving thread's batch. A reply that
// arrives later on another thread (the resolver's) never wakes a thread of the listener
// when it need not: on a thread with an open DNSCompletionScope (a DoH shard handling
// one read of its upstream) it joins that thread's batch, sent with one sendmmsg when the
// scope ends; elsewhere it goes out from its thread with one sendto when nothing else is
// on its way out (no reply queued, none being sent by another thread, the sending
// thread idle). Otherwise it is queued, and one sending thread of the listener takes
// the queue in batches.
//
// The socket has neither SO_REUSEADDR nor SO_REUSEPORT, so no other program can bind the
// same port and share its queries.
class LoopbackUDPListener final : public std::enable_shared_from_this<LoopbackUDPListener> {
public:
    // Creates the socket; throws std::system_error when the system refuses one. Each batch
    // holds the handler through calls (a new one when none is given).
    static std::shared_ptr<LoopbackUDPListener> create(std::weak_ptr<DNSQueryHandler> handler,
                                                       std::size_t threadCount,
                                                       std::shared_ptr<DNSQueryHandlerCalls> calls = nullptr);
    ~LoopbackUDPListener();
    LoopbackUDPListener(const LoopbackUDPListener&) = delete;
    LoopbackUDPListener& operator=(const LoopbackUDPListener&) = delete;

    // Binds 127.0.0.1:port (0 lets the system choose) and starts the serving threads;
    // the system's error when the bind fails. Called once; after stop() it fails with
    // operation_canceled.
    std::error_code start(std::uint16_t port);
    // The bound port; 0 before a successful start.
    std::uint16_t port() const { return port_.load(); }
    // Closes the socket, so the port is free when this returns, and waits for the
    // serving threads (except the calling one, which leaves on its own once its batch
    // ends: wait for that through the handler's calls). Replies still to come are dropped.
    void stop();

private:
    class Batch;
    struct Deferred;

    LoopbackUDPListener(std::weak_ptr<DNSQueryHandler> handler, std::size_t threadCount,
                        std::shared_ptr<DNSQueryHandlerCalls> calls, int socket);

    struct Outgoing {
        sockaddr_in client;
        std::vector<std::uint8_t> reply;
    };

    void serve(std::size_t index);  // each serving thread, which holds the listener meanwhile
    // After a read of `received` datagrams by serving thread index: one more reader when
    // the read was full, one fewer when the newest reader found a single datagram.
    void adjustReaders(std::size_t index, std::size_t received);
    void sendQueued();  // the sending thread
    // owner: the listener, as the serving thread holds it.
    DNSQueryHandler::ReplyCompletion completionFor(const std::shared_ptr<LoopbackUDPListener>& owner,
                                                   const sockaddr_in& client, DNSUDPTruncation::ClientLimit limit);
    // A reply that arrived after its batch was sent: sent at once or queued; dropped
    // once stopping.
    void queue(const sockaddr_in& client, std::vector<std::uint8_t> reply);
    void sendNow(const sockaddr_in& client, const std::vector<std::uint8_t>& reply);
    // Adds the reply to the calling thread's batch for owner when its completion scope is
    // open; false when none is.
    static bool defer(const std::shared_ptr<LoopbackUDPListener>& owner, const sockaddr_in& client,
                      std::vector<std::uint8_t>& reply);
    static void sendDeferred(void*);
    // A batch given on another thread; dropped once stopping.
    void sendAside(Batch& batch);

    const std::weak_ptr<DNSQueryHandler> handler_;
    const std::shared_ptr<DNSQueryHandlerCalls> calls_;
    const std::size_t threadCount_;
    // Closed only once no thread of the listener can touch it any more.
    int socket_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<bool> stopping_{false};
    // Serving threads that read the socket now; the others wait until a reader finds a
    // whole batch waiting. Every datagram that finds a reader asleep costs a wake-up, so
    // light traffic is read by one thread instead of waking each in turn.
    std::atomic<std::size_t> readers_{1};
    std::mutex readersMutex_;
    std::condition_variable readersChanged_;
    std::mutex lifecycleMutex_;         // start() and stop()
    std::vector<std::thread> threads_;  // guarded by lifecycleMutex_

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::vector<Outgoing> queued_;  // guarded by queueMutex_
    bool senderWaiting_ = false;    // guarded by queueMutex_
    // Replies being sent by the threads that gave them; stop() waits for none before it
    // closes the socket, so no send ever reaches a closed or reused descriptor.
    int directSends_ = 0;  // guarded by queueMutex_
    std::condition_variable directSendsEnded_;
};
