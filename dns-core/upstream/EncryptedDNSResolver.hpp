#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/upstream/DNSCompiledUpstream.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"
#include "dns-core/wire/DNSRecordType.hpp"

// The lookup, latency race and security audit keep their names here, but their code and
// result types live in dns-core/diagnostics/, above this folder: include those headers
// to call them.
class BlocklistEngine;
class DNSQueryView;
struct DNSBenchmarkResult;
struct DNSLookupResult;
struct DNSSecurityAuditReport;
struct ProxyRuntimeSnapshot;
struct SystemDNSStatus;
class DNSOverHTTPSTransport;
class DNSOverTLSTransport;

// One upstream reply and what callers log about it.
struct RawResolutionOutcome {
    // As received from the upstream, or as the cache returns it (then carrying the
    // query's transaction ID).
    std::vector<std::uint8_t> wireResponse;
    bool fromCache = false;
    // From the start of resolveRaw to the reply, monotonic, never below 0.1.
    double latencyMs = 0;
    // The reply's response code label, "NOERROR" … "REFUSED".
    std::string responseCode;
    // The presentation value of each answer record, in message order.
    std::vector<std::string> answers;

    friend bool operator==(const RawResolutionOutcome&, const RawResolutionOutcome&) = default;
};

// Where to connect instead of resolving a host name, like curl's --connect-to. The TLS
// name checks still use the original host.
struct DNSAddressOverride {
    std::string address;  // an address literal, e.g. "127.0.0.1"
    std::uint16_t port = 0;
};

// The engine's only client of upstream DNS servers: DNS over HTTPS (POST or GET) and DNS
// over TLS, with the shared answer cache in front.
//
// Asynchronous: the transports own their threads, so no caller thread ever waits on the
// network. DoH runs on a few shards, each an Asio loop on its own thread; a shard
// multiplexes queries as HTTP/2 streams over the connections it keeps per server and
// opens more only under load (see DNSOverHTTPSTransport). DoT keeps a few TLS
// connections per server on a small Asio pool, many queries in flight on each (see
// DNSOverTLSTransport). TLS always verifies the chain and the host name, TLS 1.2 at least.
//
// Errors reach the completion as an exception_ptr holding the error object:
// DNSWireError (the query does not parse), EncryptedDNSError, or URLLoadingError
// (a failure below HTTP, with libcurl's code and text: no connection, TLS refused).
class EncryptedDNSResolver {
public:
    using RawResolutionOutcome = ::RawResolutionOutcome;
    // Host name to the loopback server that stands in for it; tests only.
    using AddressOverrides = std::map<std::string, DNSAddressOverride>;

    struct ResolveResult {
        std::optional<RawResolutionOutcome> outcome;  // set on success
        std::exception_ptr error;                     // set on failure
        // The error's description text; "" on success.
        std::string errorDescription() const;
    };
    using Completion = std::function<void(ResolveResult)>;
    using LookupCompletion = std::function<void(DNSLookupResult)>;
    using BenchmarkCompletion = std::function<void(std::vector<DNSBenchmarkResult>)>;
    using AuditCompletion = std::function<void(DNSSecurityAuditReport)>;

    // The empty-name sentence of a lookup.
    static constexpr std::string_view invalidDomainMessage =
        "Please enter a valid domain name (e.g. example.com).";

    explicit EncryptedDNSResolver(std::shared_ptr<DNSCache> cache, AddressOverrides overrides = {});
    // Stops the I/O threads; every pending completion has run exactly once (with an
    // error) when it returns. Never destroy the resolver from one of its completions.
    ~EncryptedDNSResolver();
    EncryptedDNSResolver(const EncryptedDNSResolver&) = delete;
    EncryptedDNSResolver& operator=(const EncryptedDNSResolver&) = delete;

    const std::shared_ptr<DNSCache>& cache() const { return cache_; }

    // The completion runs exactly once: inline on the caller's thread for a cache hit or
    // an error found before sending, otherwise on one of the resolver's I/O threads. It
    // must be cheap, must not block and must not throw.
    void resolveRaw(std::vector<std::uint8_t> queryData, const DNSUpstreamConfiguration& upstream,
                    bool useCache, Completion completion);
    // What every query to this upstream needs, worked out once: the forwarder compiles its
    // upstream whenever its configuration changes. resolveRaw compiles on each call.
    std::shared_ptr<const DNSCompiledUpstream> compile(const DNSUpstreamConfiguration& upstream) const;
    // Opens the DoH or DoT connection to the upstream ahead of its first query, off the
    // caller's thread, so that query pays only the server's round trip.
    void prepare(const DNSCompiledUpstream& upstream);
    // Closes every upstream connection, DoH and DoT, off the caller's thread: the machine's
    // network changed or it woke from sleep, and what was open may lead nowhere now. The
    // queries in flight on them are sent again on new connections.
    void dropConnections();
    // The forwarder's two steps for a query it has already read (the view gives the cache
    // key): the cached reply, if any (with the query's transaction ID and the query's own
    // EDNS: no OPT record for a query without one, else its payload size; latency from start),
    // then, on a miss, the upstream exchange, the bytes sent as they are; storeInCache
    // keeps the reply. The completion runs as resolveRaw's does.
    // Without withTexts the outcome's responseCode and answers stay empty.
    std::optional<RawResolutionOutcome> cachedAnswer(const DNSQueryView& view, const DNSCompiledUpstream& upstream,
                                                     std::chrono::steady_clock::time_point start,
                                                     bool withTexts = true);
    void resolveQuery(const DNSQueryView& view, std::vector<std::uint8_t> queryData,
                      const DNSCompiledUpstream& upstream, bool storeInCache, Completion completion,
                      std::chrono::steady_clock::time_point start);
    // Waits for resolveRaw and throws its error. Never call it on an I/O thread.
    RawResolutionOutcome resolveRawSync(std::vector<std::uint8_t> queryData,
                                        const DNSUpstreamConfiguration& upstream, bool useCache);

    // The one-shot lookup of a name typed by a user. Never fails: failures are described
    // in the result. The completion runs as resolveRaw's does.
    void lookup(std::string domain, DNSRecordType recordType, DNSUpstreamConfiguration upstream,
                bool bypassCache, LookupCompletion completion);
    DNSLookupResult lookupSync(std::string domain, DNSRecordType recordType,
                               DNSUpstreamConfiguration upstream, bool bypassCache);

    // The latency race: one uncached A query for probeDomain to each preset of
    // DNSUpstreamPreset::benchmarkPresets, all six at once, over DoT when protocolMode is
    // dotTLS and DoH POST otherwise. Never fails: the completion gets six results, answered
    // ones fastest first, then the failed ones by display name. It runs once, on the
    // thread of the last probe to finish (the caller's when none is sent).
    void benchmarkPresets(std::string probeDomain, std::string nextDNSProfileID, DNSProtocolMode protocolMode,
                          BenchmarkCompletion completion);
    std::vector<DNSBenchmarkResult> benchmarkPresetsSync(std::string probeDomain,
                                                         std::string nextDNSProfileID,
                                                         DNSProtocolMode protocolMode);

    // The security audit: two uncached queries to upstream, one after the other (a DNSSEC
    // probe with the DO bit, then the resolver-address probe), then the forwarder, blocklist
    // and system checks from the arguments. Never fails: failures are findings of the
    // report. The engine is only read, after both queries; with the shield paused it blocks
    // nothing, whatever it holds. The completion runs as resolveRaw's does.
    void runSecurityAudit(DNSUpstreamConfiguration upstream, ProxyRuntimeSnapshot localProxyStatus,
                          SystemDNSStatus systemDNSStatus,
                          std::shared_ptr<const BlocklistEngine> blocklistEngine, bool shieldEnabled,
                          AuditCompletion completion);
    DNSSecurityAuditReport runSecurityAuditSync(DNSUpstreamConfiguration upstream,
                                                ProxyRuntimeSnapshot localProxyStatus,
                                                SystemDNSStatus systemDNSStatus,
                                                const BlocklistEngine& blocklistEngine, bool shieldEnabled);

    // Why queries to `upstream` cannot be sent, as every query to it would fail
    // (EncryptedDNSError::invalidEndpoint): a DoH address that is no https URL with a host,
    // a DoT host that is neither an address nor a host name; missingEndpoint when the custom
    // upstream has none for its protocol. Nothing when it can be tried.
    static std::optional<EncryptedDNSError> endpointFailure(const DNSUpstreamConfiguration& upstream);
    // Keeps the cache entries of different upstreams apart: "dot:host:port" or
    // "doh:<URL>" (POST and GET to one URL share entries).
    static std::string cacheScope(const DNSUpstreamConfiguration& upstream);
    // Standard Base64 with "+" as "-", "/" as "_" and no "=" padding.
    static std::string base64URLEncode(const std::vector<std::uint8_t>& data);
    // The URL with the item "dns=<value>" appended after its existing query items; none
    // when the URL cannot be rebuilt.
    static std::optional<std::string> dohGETURL(const std::string& url, const std::string& value);

    // TCP connections the DoH client has opened so far (reused ones are not counted).
    std::int64_t dohConnectionsOpened() const;
    // Queries sent upstream again beside or after their first attempt (copies, and again
    // after a lost connection), DoH and DoT together.
    std::int64_t upstreamResends() const;

private:
    // Starts an asynchronous operation with a completion and waits for the one value it
    // gets: the body of every ...Sync form.
    template <typename Result, typename Start>
    static Result waitFor(Start start) {
        std::promise<Result> promise;
        std::future<Result> future = promise.get_future();
        start([&promise](Result result) { promise.set_value(std::move(result)); });
        return future.get();
    }

    // The upstream exchange; view is null for a query with no name the cache could key.
    void resolve(const DNSQueryView* view, std::vector<std::uint8_t> queryData,
                 const DNSCompiledUpstream& upstream, bool storeInCache, Completion completion,
                 std::chrono::steady_clock::time_point start);
    void queryDoH(std::vector<std::uint8_t> queryData, const DNSCompiledUpstream& upstream,
                  std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> done);
    void queryDoT(std::vector<std::uint8_t> queryData, const DNSCompiledUpstream& upstream,
                  std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> done);

    std::shared_ptr<DNSCache> cache_;
    AddressOverrides overrides_;
    std::unique_ptr<DNSOverTLSTransport> dot_;
    std::unique_ptr<DNSOverHTTPSTransport> doh_;
};
