#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The DoH client: one libcurl multi handle driven by one thread of its own. Requests to
// one server share one kept HTTP/2 connection (multiplexed; a new request waits for the
// connection being set up rather than opening another). TLS 1.2 or later, peer and host
// name verified, extra CAs from SSL_CERT_FILE / SSL_CERT_DIR; no cookies, no cache,
// TCP_NODELAY. A request gets 6 s in all.
class DNSOverHTTPSTransport {
public:
    struct Request {
        std::string url;
        bool post = true;
        // The POST body; unused for GET.
        std::vector<std::uint8_t> body;
        // A CURLOPT_RESOLVE entry ("host:port:address,…") or "".
        std::string resolveEntry;
        // A CURLOPT_CONNECT_TO entry ("host:port:address:port") or "".
        std::string connectToEntry;
    };
    // The reply body (at least 12 bytes, status 2xx), or the error: URLLoadingError,
    // EncryptedDNSError (httpError, emptyResponse, transportError). Runs on the
    // transport's thread.
    using Completion = std::function<void(std::vector<std::uint8_t> body, std::exception_ptr error)>;

    DNSOverHTTPSTransport();
    // Fails every request not yet answered, on the transport's thread, then joins it.
    ~DNSOverHTTPSTransport();
    DNSOverHTTPSTransport(const DNSOverHTTPSTransport&) = delete;
    DNSOverHTTPSTransport& operator=(const DNSOverHTTPSTransport&) = delete;

    void send(Request request, Completion completion);

    std::int64_t connectionsOpened() const { return connectionsOpened_.load(std::memory_order_relaxed); }

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::atomic<std::int64_t> connectionsOpened_{0};
};
