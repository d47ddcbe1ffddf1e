#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DNSOverHTTPSShard;
class DNSOverHTTPSProtocolBook;
class DNSOverHTTPSTLSContext;

// The DoH client: HTTP/2 straight on nghttp2 over OpenSSL, on a few shards (see
// DNSOverHTTPSShard), each one Asio loop on one thread of its own. Within a shard,
// requests to one server share a kept connection as HTTP/2 streams, and the frames of
// every request started while the shard handles one event leave in one TLS write; a new
// request waits for a connection being set up rather than opening another. A request
// goes to the first shard carrying fewer than its share of requests (else to the
// least-loaded one), so light and moderate traffic stays on one connection, where
// requests that meet leave in one write, and a burst spreads over a connection per
// shard. A burst beyond every stream a shard may open waits in its server's pool, in
// order. A server without "h2" gets HTTP/1.1, one request at a time per connection.
// TLS 1.2 or later, peer and host name verified, extra CAs from SSL_CERT_FILE /
// SSL_CERT_DIR, the trust store loaded when the transport is made; TCP_NODELAY. A
// request gets 6 s in all, wherever it waits, then fails with
// EncryptedDNSError::timeout. Everything else about a server's connections is its
// UpstreamConnectionPolicy's to say, one per server and shard, on one timer a shard: a
// quiet HTTP/2 connection is sent a PING; a request without progress gets one copy on
// another connection while the first keeps reading (HTTP/1.1, which cannot ask about a
// request under way, at once after the connection's timeout); a slow setup gets a second
// connection beside it; a request lost with its connection goes once more where life
// showed since; a stream the server refused goes again on the same connection once its
// limit is known; a connection beyond the first closes once idle
// (Limits::spareConnectionIdle), so an idle client never wakes up once those have closed.
// Failures below HTTP keep libcurl's codes and texts (URLLoadingError), which logs and
// callers know.
class DNSOverHTTPSTransport {
public:
    struct Request {
        std::string url;
        bool post = true;
        // The POST body; unused for GET.
        std::vector<std::uint8_t> body;
        // Addresses for the URL's host, as curl's RESOLVE entry ("host:port:address,…"), or "".
        std::string resolveEntry;
        // Where to connect instead, as curl's CONNECT_TO entry ("host:port:address:port"), or "".
        std::string connectToEntry;
    };
    // The reply body (at least 12 bytes, status 2xx), or the error: URLLoadingError,
    // EncryptedDNSError (httpError, emptyResponse, transportError, timeout). Runs on the
    // thread of the shard that carried the request, within a DNSCompletionScope that ends
    // with the shard's event; it must not block.
    using Completion = std::function<void(std::vector<std::uint8_t> body, std::exception_ptr error)>;

    struct Limits {
        // One connection carries up to this many queries at once (fewer when the server
        // says so); past that, a shard opens another connection to the server, up to its
        // share of connectionsPerServer. So light traffic rides one connection, and a
        // burst spreads over several (a server serves one connection on one thread),
        // never one connection per request. A burst beyond all of them waits in the
        // shard's own queue, in order.
        long streamsPerConnection = 100;
        long connectionsPerServer = 32;
        // A shard carrying this many requests leaves new ones to the next shard (for a
        // server known to speak HTTP/1.1, one request a connection: half the shard's share of
        // connectionsPerServer, so that a burst meets the connections of every shard).
        long shardShare = 32;
        // A connection beyond the first to a server closes once it has carried nothing for
        // this long, so bursts that come back within it (a page's lookups, a steady rate
        // spread over several connections) find their connections open and cost no TLS
        // handshake, and a quiet spell ends with one connection a server on each shard.
        // Five seconds outlasts the gaps between the bursts of one activity and stays well
        // below the idle limits servers set (unbound's 30 s), so a spare is rarely closed
        // under a request by the server; what a spare holds (TLS and HTTP/2 state) is
        // little for that long. 0 closes the spares as soon as the shard has drained.
        std::chrono::milliseconds spareConnectionIdle{5000};
        // From submission, queueing included: a DNS reply arrives at once or not at all.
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
    // Opens a connection to the request's server ahead of the first query (nothing is
    // sent), unless one is open already; off the caller's thread.
    void prepare(Request request);
    // Closes every connection (the machine's network changed, or it woke from sleep);
    // the requests they carried are sent again on new connections. Off the caller's thread.
    void dropConnections();

    std::int64_t connectionsOpened() const { return connectionsOpened_.load(std::memory_order_relaxed); }
    // Attempts sent beyond each request's first (copies, and again after a lost connection).
    std::int64_t resends() const;

private:
    std::unique_ptr<DNSOverHTTPSTLSContext> tls_;
    std::atomic<std::int64_t> connectionsOpened_{0};
    std::unique_ptr<DNSOverHTTPSProtocolBook> protocols_;
    const long shardShare_;
    // A shard's share of an HTTP/1.1 server's requests (see send).
    long http1Share_ = 1;
    std::vector<std::unique_ptr<DNSOverHTTPSShard>> shards_;
};
