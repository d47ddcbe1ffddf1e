#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>

#include "dns-core/forwarder/AsioThreadPool.hpp"
#include "dns-core/forwarder/DNSQueryHandler.hpp"
#include "dns-core/forwarder/DNSQueryHandlerCalls.hpp"
#include "dns-core/forwarder/TCPClientLimits.hpp"

// DNS over TCP on 127.0.0.1: one query per connection, framed by its 2-byte big-endian
// length. A length outside 12…4096, a short read or a receive error closes the
// connection without a reply; a reply of 65,536 bytes or more is not sent. After its
// one reply the connection is closed and never read again.
//
// The acceptor sets SO_REUSEADDR (so a restart is not held up by connections in
// TIME_WAIT) but never SO_REUSEPORT.
//
// One local program must not take the port (or the process's descriptors) from the
// others: a connection is idle from its accept until its query has arrived whole, and
// again while its reply waits for the client to read it; idle for idleTimeout, it is
// closed (RFC 7766 section 6.2.3). Open client connections are capped; at the cap a new
// one closes the connection idle the longest (or is itself closed when none is idle).
// Every client is 127.0.0.1, so none can be told apart: instead, connections whose query
// waits for the upstream have a cap of their own below the total. A query the handler
// answers at once (rewrite, block, cache hit) never counts as waiting; one that would
// wait beyond that cap has its connection closed. So a slow upstream and one program
// holding many connections never leave the others without a slot. Shedding is logged to
// syslog, one warning a minute at most.
class LoopbackTCPListener final : public std::enable_shared_from_this<LoopbackTCPListener> {
public:
    static constexpr std::size_t minimumQueryLength = 12;
    static constexpr std::size_t maximumQueryLength = 4096;
    static constexpr std::size_t maximumReplyLength = 65535;

    using Limits = TCPClientLimits;
    // A quarter of the descriptors, at most 512: the rest stay for the upstream
    // connections, the listeners and the owner's files.
    static std::size_t clientCapFor(std::uint64_t descriptorLimit);
    // Three quarters of the client cap (at least 1).
    static std::size_t waitingCapFor(std::size_t clientCap);

    // Opens the acceptor's socket; throws std::system_error when the system refuses one.
    // Each query holds the handler through calls (a new one when none is given).
    static std::shared_ptr<LoopbackTCPListener> create(std::shared_ptr<AsioThreadPool::Context> context,
                                                       std::weak_ptr<DNSQueryHandler> handler,
                                                       std::shared_ptr<DNSQueryHandlerCalls> calls = nullptr,
                                                       Limits limits = {});
    LoopbackTCPListener(const LoopbackTCPListener&) = delete;
    LoopbackTCPListener& operator=(const LoopbackTCPListener&) = delete;

    // Binds 127.0.0.1:port (0 lets the system choose), listens and starts accepting; the
    // system's error when that fails. Called once; after stop() it fails with
    // operation_canceled.
    std::error_code start(std::uint16_t port);
    // The bound port; 0 before a successful start.
    std::uint16_t port() const { return port_.load(); }
    // Closes the acceptor, so the port is free when this returns. Connections already
    // accepted finish their query on their own (or reach their idle timeout).
    void stop();
    // Client connections open now, and those of them waiting for the upstream.
    std::size_t openConnections() const;
    std::size_t waitingConnections() const;

private:
    class Connection;
    struct ClientTable;

    LoopbackTCPListener(std::shared_ptr<AsioThreadPool::Context> context,
                        std::weak_ptr<DNSQueryHandler> handler, std::shared_ptr<DNSQueryHandlerCalls> calls,
                        Limits limits);

    void acceptNext();  // with mutex_ held

    const std::shared_ptr<AsioThreadPool::Context> context_;
    const std::weak_ptr<DNSQueryHandler> handler_;
    const std::shared_ptr<DNSQueryHandlerCalls> calls_;
    const std::shared_ptr<ClientTable> clients_;
    std::atomic<std::uint16_t> port_{0};
    // The acceptor is used from the owner's thread and from accept handlers on the pool.
    std::mutex mutex_;
    asio::ip::tcp::acceptor acceptor_;  // guarded by mutex_
    asio::steady_timer retryTimer_;     // guarded by mutex_
    bool stopped_ = false;              // guarded by mutex_
};
