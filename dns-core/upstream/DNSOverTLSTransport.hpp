#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The DoT client: one TLS connection per query on a small Asio thread pool. TLS 1.2 or
// later, chain and host name (or IP address) verified, extra CAs from SSL_CERT_FILE /
// SSL_CERT_DIR. TCP_NODELAY, the framed query in one write, what arrives acknowledged at
// once (TCP_QUICKACK). 5 s to connect and 6 s in all from send(); whichever outcome comes
// first ends the query, exactly once.
//
// At most connectionLimit connections are open at once; further queries wait, in order,
// for a free one within their 6 s, so a burst is served more slowly instead of running
// into the server's connection limits, and costs memory only for the queries' records.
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

    static constexpr std::size_t defaultConnectionLimit = 64;

    explicit DNSOverTLSTransport(unsigned threadCount = 2, std::size_t connectionLimit = defaultConnectionLimit);
    // Fails every query not yet answered, on the transport's threads, then joins them.
    ~DNSOverTLSTransport();
    DNSOverTLSTransport(const DNSOverTLSTransport&) = delete;
    DNSOverTLSTransport& operator=(const DNSOverTLSTransport&) = delete;

    void send(Request request, Completion completion);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};
