#pragma once

#include <openssl/types.h>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dns-core/upstream/UpstreamConnectionHealth.hpp"

struct DNSOverHTTPSExchange;
struct DNSOverHTTPSOrigin;
class DNSOverHTTPSShard;
struct nghttp2_session;

// One TLS connection of a shard to a DoH server, on the shard's thread only. HTTP/2
// (one nghttp2 session, many streams) when the server offers "h2", otherwise HTTP/1.1
// with one request at a time. Frames are collected while the shard handles an event and
// leave together in as few TLS records as fit (flush), so a batch of queries costs one
// write. The socket is non-blocking and watched through Asio; OpenSSL reads and writes
// it directly.
class DNSOverHTTPSConnection : public std::enable_shared_from_this<DNSOverHTTPSConnection> {
public:
    DNSOverHTTPSConnection(DNSOverHTTPSShard& shard, DNSOverHTTPSOrigin& origin, long streamLimit);
    ~DNSOverHTTPSConnection();
    DNSOverHTTPSConnection(const DNSOverHTTPSConnection&) = delete;
    DNSOverHTTPSConnection& operator=(const DNSOverHTTPSConnection&) = delete;

    // Resolves (unless the origin names its addresses), connects and shakes hands; the
    // setup gets the health's handshake limit, then the connection gives up and hands
    // back what it holds.
    void open();

    DNSOverHTTPSOrigin& origin() const { return origin_; }
    bool isReady() const { return state_ == State::ready; }
    // Takes another request now: set up or being set up, not going away, a stream free.
    bool hasRoom() const;
    std::size_t load() const { return exchanges_.size(); }
    // When it last carried nothing: opened, or its last request let go.
    std::chrono::steady_clock::time_point idleSince() const { return idleSince_; }
    // May carry the request (one moved off a connection given up goes only where life
    // showed since it was first sent).
    bool mayCarry(const DNSOverHTTPSExchange& exchange) const;
    std::chrono::steady_clock::duration quietFor(std::chrono::steady_clock::time_point now) const {
        return health_.quietFor(now);
    }
    // Asks the server for a sign of life at once.
    void suspect();
    bool heardSince(std::chrono::steady_clock::time_point moment) const { return health_.heardSince(moment); }

    // Carries the exchange: its frames go out with the next flush (or once the
    // connection is ready).
    void add(DNSOverHTTPSExchange* exchange);
    // The exchange is over on the shard's side (its time is up): the stream is reset, an
    // HTTP/1.1 connection closed.
    void remove(DNSOverHTTPSExchange* exchange);
    // Writes what the session has to send, as far as the socket takes it.
    void flush();
    // Closes at once without handing anything back: the shard is shutting down.
    void abandon();
    // Closes at once and hands back what it carries, to be sent again on a new connection:
    // the machine's network has changed under it.
    void drop();

private:
    enum class State { connecting, handshaking, ready, closed };

    // The last handshake to the server, or the round trip its connections measure now if
    // longer (a link that slowed since).
    static std::chrono::steady_clock::duration expectedHandshake(const DNSOverHTTPSOrigin& origin);

    void connect(std::vector<asio::ip::tcp::endpoint> endpoints);
    void startTLS();
    void handshake();
    void handshakeProgressed();
    void armSetupTimer();
    void established();
    asio::error_code watchForReadingOnly();
    void startHTTP2();
    void awaitReadable();
    void readable();
    void consume(const std::uint8_t* data, std::size_t length);
    void writeOut();
    bool sessionOver();
    void send(DNSOverHTTPSExchange* exchange);
    // The exchange leaves the connection; answered: with its reply (a round-trip sample).
    void detach(DNSOverHTTPSExchange* exchange, bool answered = false);
    // The connection is gone: what it carried goes back to the shard.
    void lose(std::exception_ptr error, bool beforeReady);
    void closeSocket();
    // Carries out what the health says (probe, give up) and sets the timer for its next
    // moment; the timer is only moved sooner, and checked again when it fires.
    void review();
    void armReview(std::chrono::steady_clock::time_point at);
    void sentOut(DNSOverHTTPSExchange* exchange);
    // Over HTTP/1.1 a request cannot be asked about: a copy races it on another
    // connection while this one keeps reading.
    void probe();
    // The connection leads nowhere: it closes, and its requests go where life showed.
    void giveUp();
    std::string tlsFailure() const;
    std::exception_ptr streamLostError(std::int32_t stream, std::uint32_t code) const;

    // HTTP/1.1.
    void sendHTTP1(DNSOverHTTPSExchange* exchange);
    void consumeHTTP1();
    void finishHTTP1(bool keepAlive);

    // nghttp2's callbacks, which reach into the connection.
    struct Callbacks;

    DNSOverHTTPSShard& shard_;
    DNSOverHTTPSOrigin& origin_;
    const long streamLimit_;
    State state_ = State::connecting;
    asio::ip::tcp::socket socket_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer setupTimer_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point idleSince_;
    // When readable() last read: the arrival time of every reply in those bytes.
    std::chrono::steady_clock::time_point readAt_;
    SSL* ssl_ = nullptr;
    nghttp2_session* session_ = nullptr;
    bool http2_ = false;
    bool goingAway_ = false;
    bool givenUp_ = false;
    UpstreamConnectionHealth health_;
    asio::steady_timer reviewTimer_;
    std::chrono::steady_clock::time_point reviewAt_ = std::chrono::steady_clock::time_point::max();
    bool writeBlocked_ = false;
    std::string protocolError_;
    long capacity_;
    // Every exchange on the connection, sent or waiting for the connection to be ready.
    std::vector<DNSOverHTTPSExchange*> exchanges_;
    std::vector<std::uint8_t> out_;
    std::size_t outSent_ = 0;

    // HTTP/1.1: the reply as read so far.
    std::vector<std::uint8_t> in_;
    enum class Body { none, length, chunked, untilClose };
    bool headersDone_ = false;
    Body body_ = Body::none;
    std::size_t bodyLeft_ = 0;
    bool closeAfter_ = false;
};
