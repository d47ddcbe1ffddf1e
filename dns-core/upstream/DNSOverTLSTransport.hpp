#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The DoT client (RFC 7858, RFC 7766): a small pool of TLS connections per server, each
// carrying many queries at once, matched to their replies by message ID, so replies may
// come in any order. TLS 1.2 or later, chain and host name (or IP address) verified,
// extra CAs from SSL_CERT_FILE / SSL_CERT_DIR; a new connection to a server resumes the
// TLS session of an earlier one when the server offers tickets. TCP_NODELAY, queries
// that meet leave in one write, what arrives acknowledged at once (TCP_QUICKACK).
//
// A query goes to the server's oldest connection carrying fewer than connectionShare
// queries, so queries that meet leave together; another one opens (up to
// connectionsPerServer) once every open one carries its share, and beyond that the least
// loaded one takes it. Replies that arrive together are taken in one turn. A connection
// with no query for idleTimeout is closed. A reply that breaks the framing (a length below
// 12, a stream ending inside a reply) fails the queries in flight on that connection.
// Everything else about a pool's connections is its UpstreamConnectionPolicy's to say: a
// request without progress gets one copy on another connection while the first keeps
// reading (the first answer wins), a quiet connection is asked a small query of its own,
// a slow handshake gets a second connection beside it, the queries of a connection the
// server closed go once more to a connection with life since; the policy runs on the
// loop's clock (UpstreamLoopClock), so the time the process was not running is no
// server's silence. Each query has 6 s from send() in real time, wherever it waits, and
// then fails with the timeout text. Queries wait in the
// pool, as records only, until a connection has room, so a burst against a slow or silent
// server costs memory in proportion to the connections, not the queries, and ends in
// errors on time.
class DNSOverTLSTransport {
public:
    struct Address {
        std::string address;  // an address literal
        std::uint16_t port = 0;
    };
    struct Request {
        // The 2-byte length and the query.
        std::vector<std::uint8_t> framedQuery;
        // The name the certificate must hold (and the SNI), or an address literal.
        std::string host;
        std::uint16_t port = 0;
        // Connect to these, in order, instead of resolving host.
        std::vector<Address> addresses;
    };
    // The reply without its length, or the error (EncryptedDNSError). Runs on one of the
    // transport's threads.
    using Completion = std::function<void(std::vector<std::uint8_t> reply, std::exception_ptr error)>;

    struct Limits {
        // Open at once to one server, being set up included.
        std::size_t connectionsPerServer = 4;
        // Queries in flight on one connection before another one opens, and at most.
        std::size_t connectionShare = 32;
        std::size_t queriesPerConnection = 128;
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(20);
    };

    // What the transport has done so far.
    struct Counters {
        std::size_t connectionsOpened = 0;  // set up (TLS handshake done)
        std::size_t sessionsResumed = 0;    // of those, by resuming an earlier session
        std::size_t connectionsLost = 0;    // closed by the server or broken
        std::size_t queriesRetried = 0;     // sent again after their connection was lost
        std::size_t openConnections = 0;    // now, being set up included
    };

    // One thread, the default limits.
    DNSOverTLSTransport();
    DNSOverTLSTransport(unsigned threadCount, Limits limits);
    // Fails every query not yet answered, on the transport's threads, then joins them.
    ~DNSOverTLSTransport();
    DNSOverTLSTransport(const DNSOverTLSTransport&) = delete;
    DNSOverTLSTransport& operator=(const DNSOverTLSTransport&) = delete;

    void send(Request request, Completion completion);
    // Opens a connection to the server of request (its framedQuery is not used) when none
    // is open, so the first query pays only the round trip.
    void prepare(const Request& request);
    // Closes every connection (the machine's network changed, or it woke from sleep); the
    // queries in flight on them are sent again on new ones.
    void dropConnections();
    Counters counters() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};
