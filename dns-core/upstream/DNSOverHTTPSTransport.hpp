#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The DoH client: a few shards, each one libcurl multi handle driven by one thread of its
// own. Within a shard, requests to one server share a kept HTTP/2 connection (multiplexed;
// a new request waits for the connection being set up rather than opening another). A
// request goes to the least-loaded shard (the first on a tie), so light traffic stays on
// one connection and a burst spreads over a connection per shard: one curl thread
// saturates near 20k requests/s, and one HTTP/2 connection to a server near 15k/s. A
// burst beyond every stream a shard may open waits in the shard's queue, in order. TLS
// 1.2 or later, peer and host name verified, extra CAs from SSL_CERT_FILE / SSL_CERT_DIR;
// no cookies, no cache, TCP_NODELAY. A request gets 6 s in all, wherever it waits, then
// fails with EncryptedDNSError::timeout. A request whose stream was lost with its
// connection (closed, reset, GOAWAY) is sent once more, on a new connection, within the
// same 6 s.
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
    // EncryptedDNSError (httpError, emptyResponse, transportError, timeout). Runs on the
    // completion thread of the shard that carried the request.
    using Completion = std::function<void(std::vector<std::uint8_t> body, std::exception_ptr error)>;

    struct Limits {
        // One connection carries up to this many queries at once (fewer when the server
        // says so); past that, a shard opens another connection to the server, up to its
        // share of connectionsPerServer. So light traffic rides one connection, and a
        // burst spreads over several (a server serves one connection on one thread),
        // never one connection per request. A burst beyond all of them waits in the
        // shard's own queue, in order: curl's own queue of waiting transfers costs more
        // per request the longer it grows, and each of its transfers holds a full handle.
        long streamsPerConnection = 100;
        long connectionsPerServer = 32;
        // From submission, queueing included. (An idle limit under a larger cap would
        // match a DNS exchange no better: its reply arrives at once or not at all, and
        // curl's low-speed check does not fire on a multiplexed stream that never
        // answers.)
        std::chrono::milliseconds requestTimeout{6000};
    };

    // min(4, hardware threads / 2), at least 1.
    static int defaultShardCount();

    explicit DNSOverHTTPSTransport(int shards = defaultShardCount());
    DNSOverHTTPSTransport(int shards, Limits limits);
    // Fails every request not yet answered, on its shard's thread, then joins the threads.
    ~DNSOverHTTPSTransport();
    DNSOverHTTPSTransport(const DNSOverHTTPSTransport&) = delete;
    DNSOverHTTPSTransport& operator=(const DNSOverHTTPSTransport&) = delete;

    void send(Request request, Completion completion);

    std::int64_t connectionsOpened() const { return connectionsOpened_.load(std::memory_order_relaxed); }

private:
    struct Engine;
    std::vector<std::unique_ptr<Engine>> engines_;
    std::atomic<std::int64_t> connectionsOpened_{0};
};
