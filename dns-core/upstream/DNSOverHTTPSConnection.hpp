#pragma once

#include <openssl/types.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dns-core/upstream/DNSOverHTTPSExchange.hpp"
#include "dns-core/upstream/UpstreamConnectionPolicy.hpp"

struct DNSOverHTTPSOrigin;
class DNSOverHTTPSShard;
struct nghttp2_session;

// One TLS connection of a shard to a DoH server, on the shard's thread only. HTTP/2
// (one nghttp2 session, many streams) when the server offers "h2", otherwise HTTP/1.1
// with one request at a time. It carries out what its origin's connection policy decides
// (send an attempt, cancel one, PING, close) and reports what happens (setup progress,
// set up with the room the server allows, a reply, a PING answered, a refused stream, a
// GOAWAY, its loss) to the shard. Frames are collected while the shard handles an event
// and leave together in as few TLS records as fit (flush), so a batch of queries costs
// one write. The socket is non-blocking and watched through Asio; OpenSSL reads and
// writes it directly.
class DNSOverHTTPSConnection : public std::enable_shared_from_this<DNSOverHTTPSConnection> {
public:
    using Attempt = DNSOverHTTPSExchange::Attempt;

    DNSOverHTTPSConnection(DNSOverHTTPSShard& shard, DNSOverHTTPSOrigin& origin,
                           UpstreamConnectionPolicy::ConnectionID id, long streamLimit);
    ~DNSOverHTTPSConnection();
    DNSOverHTTPSConnection(const DNSOverHTTPSConnection&) = delete;
    DNSOverHTTPSConnection& operator=(const DNSOverHTTPSConnection&) = delete;

    // Resolves (unless the origin names its addresses), connects and shakes hands; set up
    // once TLS is done (HTTP/2: the server's SETTINGS announce its stream limit later).
    void open();

    DNSOverHTTPSOrigin& origin() const { return origin_; }
    UpstreamConnectionPolicy::ConnectionID id() const { return id_; }

    // Sends the attempt with the next flush (the policy sends only on a connection set up,
    // within the room it reported).
    void send(Attempt* attempt);
    // The attempt is no longer wanted: its stream is reset; an HTTP/1.1 reply still coming
    // is read and dropped, and holds the connection until then.
    void cancel(Attempt* attempt);
    // Asks the server for a sign of life: a PING carrying number (HTTP/2 only).
    void ping(std::uint64_t number);
    // Writes what the session has to send, as far as the socket takes it.
    void flush();
    // Closes at once and reports nothing: the policy closed it, or the shard is shutting down.
    void abandon();

private:
    enum class State { connecting, handshaking, ready, closed };

    void connect(std::vector<asio::ip::tcp::endpoint> endpoints);
    void startTLS();
    void handshake();
    void established();
    asio::error_code watchForReadingOnly();
    void startHTTP2();
    void awaitReadable();
    void readable();
    void consume(const std::uint8_t* data, std::size_t length);
    void writeOut();
    bool sessionOver();
    // The attempt leaves the connection's list.
    void detach(Attempt* attempt);
    // The connection is gone: its attempts are let go and the shard told.
    void lose(std::exception_ptr error);
    void closeSocket();
    std::string tlsFailure() const;
    std::exception_ptr streamLostError(std::int32_t stream, std::uint32_t code) const;
    // The stream limit the server announced, within ours.
    std::size_t announcedStreams() const;

    // HTTP/1.1.
    void sendHTTP1(Attempt* attempt);
    void consumeHTTP1();
    void finishHTTP1(bool keepAlive);

    // nghttp2's callbacks, which reach into the connection.
    struct Callbacks;

    DNSOverHTTPSShard& shard_;
    DNSOverHTTPSOrigin& origin_;
    const UpstreamConnectionPolicy::ConnectionID id_;
    const long streamLimit_;
    State state_ = State::connecting;
    asio::ip::tcp::socket socket_;
    asio::ip::tcp::resolver resolver_;
    std::chrono::steady_clock::time_point started_;
    // When readable() last read: the arrival time of every reply in those bytes.
    std::chrono::steady_clock::time_point readAt_;
    SSL* ssl_ = nullptr;
    nghttp2_session* session_ = nullptr;
    // Within nghttp2's reading: a close then leaves the session to be freed after it.
    bool inSession_ = false;
    bool http2_ = false;
    bool goingAway_ = false;  // the server sent GOAWAY
    bool settingsReceived_ = false;
    bool writeBlocked_ = false;
    std::string protocolError_;
    // Every attempt on the connection.
    std::vector<Attempt*> attempts_;
    std::vector<std::uint8_t> out_;
    std::size_t outSent_ = 0;

    // HTTP/1.1: the reply as read so far, and the request whose reply nobody waits for
    // any more (cancelled), read into orphan_ and dropped.
    std::vector<std::uint8_t> in_;
    enum class Body { none, length, chunked, untilClose };
    bool headersDone_ = false;
    Body body_ = Body::none;
    std::size_t bodyLeft_ = 0;
    bool closeAfter_ = false;
    Attempt orphan_;
    UpstreamConnectionPolicy::QueryID orphanQuery_ = 0;
};
