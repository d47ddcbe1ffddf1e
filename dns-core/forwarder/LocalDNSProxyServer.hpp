#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZembKit/core/Support/ZembSnapshot.hpp"
#include "dns-core/forwarder/DNSQueryHandler.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"
#include "dns-core/forwarder/ProxyRuntimeSnapshot.hpp"
#include "dns-core/forwarder/TCPClientLimits.hpp"
#include "dns-core/rules/SinkholeMode.hpp"

class AsioThreadPool;
class DNSQueryView;
struct DNSCompiledUpstream;
class BlocklistEngine;
class DNSQueryHandlerCalls;
class DNSRewriteEngine;
class EncryptedDNSResolver;
class LoopbackTCPListener;
class LoopbackUDPListener;

// The DNS server the application runs in its own process: UDP and TCP on 127.0.0.1, one
// port for both. Every query goes through processQueryPacket, read once into a
// DNSQueryView: a local rewrite first (also while the shield is off), then the machine's
// own names ("localhost" and under it, answered here and not logged), then the blocklist
// while the shield is on, then the answer cache while it is enabled, then the encrypted
// resolver. The engines are shared with the owner, who keeps updating them in
// place; the forwarder reports its listening status and one log entry per answered query
// through two callbacks.
//
// Queries answered locally (rewrite, block, cache hit) finish on the thread that received
// them; only queries sent upstream wait, asynchronously, so no query ever waits on
// another's upstream and no thread blocks on the network.
//
// Thread-safe. Callbacks are copied under the state lock and called after it is released,
// so they may call back into the forwarder.
class LocalDNSProxyServer final : public DNSQueryHandler,
                                  public std::enable_shared_from_this<LocalDNSProxyServer> {
public:
    // The status reports this port until the first start.
    static constexpr std::uint16_t defaultPort = 5354;
    // Local answers carry this TTL.
    static constexpr std::uint32_t localAnswerTTL = 60;
    // The query `zembdns-cli status` sends to see whether the port answers: the machine's
    // own name with a private-use type (RFC 6895) that no client asks. Answered before any
    // rule by this exact form, so no rewrite of the user's takes it, and never logged, so
    // never counted.
    static constexpr std::string_view listenerProbeName = "localhost";
    static constexpr std::uint16_t listenerProbeType = 65400;

    // The per-query settings, replaced whole whenever the configuration changes.
    struct RuntimeConfig {
        bool shieldEnabled = true;  // consult the blocklist for each query
        DNSUpstreamConfiguration upstream;
        SinkholeMode sinkholeMode;  // how blocked names are answered
        bool cacheEnabled = true;   // the resolver may answer from and fill its cache
    };

    // Threads serving each protocol; 0 sizes them to the machine.
    struct ThreadCounts {
        std::size_t udp = 0;
        std::size_t tcp = 0;
    };

    // The entry is the callback's to keep (a callback taking a const reference works too).
    using QueryLoggedCallback = std::function<void(DNSQueryLogEntry&&)>;
    using StatusChangedCallback = std::function<void(const ProxyRuntimeSnapshot&)>;

    // Starts nothing and publishes nothing.
    static std::shared_ptr<LocalDNSProxyServer> create(std::shared_ptr<BlocklistEngine> blocklist,
                                                       std::shared_ptr<EncryptedDNSResolver> resolver,
                                                       std::shared_ptr<DNSRewriteEngine> rewriteEngine,
                                                       RuntimeConfig initialConfig);
    static std::shared_ptr<LocalDNSProxyServer> create(std::shared_ptr<BlocklistEngine> blocklist,
                                                       std::shared_ptr<EncryptedDNSResolver> resolver,
                                                       std::shared_ptr<DNSRewriteEngine> rewriteEngine,
                                                       RuntimeConfig initialConfig,
                                                       ThreadCounts threadCounts,
                                                       TCPClientLimits tcpClientLimits = {});
    // Closes the listeners without publishing a status; the owner normally calls stop()
    // first. Queries waiting for the resolver still finish and are logged: they hold the
    // settings and callbacks they need, not the forwarder.
    ~LocalDNSProxyServer() override;
    LocalDNSProxyServer(const LocalDNSProxyServer&) = delete;
    LocalDNSProxyServer& operator=(const LocalDNSProxyServer&) = delete;

    // Replaces both callbacks; calls neither. A status published earlier is not repeated.
    void setCallbacks(QueryLoggedCallback onQueryLogged, StatusChangedCallback onStatusChanged);
    // Applies to queries that start afterwards.
    void updateRuntimeConfig(RuntimeConfig config);
    ProxyRuntimeSnapshot currentStatus() const;

    // Stops (publishing a stopped status), then binds both listeners to 127.0.0.1:port and
    // publishes each listener's state, UDP first. Port 0 takes a port that both protocols
    // can bind.
    void start(std::uint16_t port);
    // Closes both listeners (the port is free when this returns), clears their errors
    // and publishes a stopped status that keeps the port. Accepted TCP connections finish
    // their query on their own. Called outside the listener threads, it returns once none
    // of them is inside a call to the forwarder any more.
    void stop();

    // Decides one query and calls completion exactly once with the reply, or with nothing
    // when the query gets no reply (its header or question cannot be read, it holds no
    // question, or it is a response: QR set). Only the header and the question section
    // are read. Local
    // answers complete inline; upstream answers on a resolver thread. Never throws.
    void processQueryPacket(std::span<const std::uint8_t> packet, std::string clientAddress,
                            ReplyCompletion completion);
    // The same, waiting for the reply: for tests and the live self-test, never for a
    // thread the resolver needs.
    Reply processQueryPacketSync(std::span<const std::uint8_t> packet, std::string clientAddress);

private:
    struct Private {
        explicit Private() = default;
    };

public:
    LocalDNSProxyServer(Private, std::shared_ptr<BlocklistEngine> blocklist,
                        std::shared_ptr<EncryptedDNSResolver> resolver,
                        std::shared_ptr<DNSRewriteEngine> rewriteEngine, RuntimeConfig initialConfig,
                        ThreadCounts threadCounts, TCPClientLimits tcpClientLimits);

private:
    // The settings one query copies at its start, with what is derived from them once,
    // when they change.
    struct QuerySettings {
        RuntimeConfig config;
        std::string upstreamName;  // config.upstream.displaySummary()
        std::shared_ptr<const DNSCompiledUpstream> upstream;
    };
    std::shared_ptr<const QuerySettings> makeSettings(RuntimeConfig config) const;

    struct MutableState {
        std::shared_ptr<const QuerySettings> config;
        ProxyRuntimeSnapshot status;
        std::optional<std::string> udpError;
        std::optional<std::string> tcpError;
        std::shared_ptr<const QueryLoggedCallback> onQueryLogged;
        std::shared_ptr<const StatusChangedCallback> onStatusChanged;
    };

    // The state and its lock in one allocation, which queries waiting for the resolver
    // hold instead of the forwarder: the forwarder (and with it the resolver it shares)
    // is then never released from inside a resolver completion.
    struct LockedState;

    // What one query carries through the pipeline: the view it was read into while the
    // query is decided on the listener's thread, then (waiting for the resolver) its own
    // copy of what the log needs.
    struct Query {
        std::chrono::steady_clock::time_point startInstant;
        const DNSQueryView* view = nullptr;
        std::string clientAddress;
        const QueryLoggedCallback* onQueryLogged = nullptr;  // for local answers
        std::string ownName;
        std::uint16_t ownTypeRaw = 0;

        const std::string& name() const;
        std::uint16_t typeRaw() const;
    };

    // What a query reads at its start: the settings and the query callback, published
    // together whenever either changes.
    struct QueryStart {
        std::shared_ptr<const QuerySettings> settings;
        std::shared_ptr<const QueryLoggedCallback> onQueryLogged;
    };

    // The state and its lock in one allocation, which queries waiting for the resolver
    // hold instead of the forwarder: the forwarder (and with it the resolver it shares)
    // is then never released from inside a resolver completion.
    struct LockedState {
        mutable std::mutex mutex;
        MutableState value;  // guarded by mutex
        // Every listener thread reads it on every query: a snapshot, so the queries of
        // different threads share no lock and no reference count. Published under mutex.
        ZembSnapshot<QueryStart> queryStart{std::make_shared<const QueryStart>()};
    };

    enum class ListenerState { ready, failed };

    void handleQuery(std::span<const std::uint8_t> query, std::string clientAddress,
                     ReplyCompletion completion) override;
    void handleReadQuery(const DNSQueryView& view, std::span<const std::uint8_t> query, std::string clientAddress,
                     ReplyCompletion completion) override;
    void processQuery(const DNSQueryView& view, std::span<const std::uint8_t> packet, std::string clientAddress,
                      ReplyCompletion completion);

    // The pipeline's steps; each local step answers (a reply, or nothing when its reply
    // could not be built) or passes the query on.
    std::optional<Reply> answerFromRewrite(std::span<const std::uint8_t> packet, const Query& query);
    // 127.0.0.1 (::1 for AAAA, no data for other types); nothing when out of memory.
    static Reply machineOwnNameAnswer(std::span<const std::uint8_t> packet, const DNSQueryView& view);
    std::optional<Reply> answerFromShield(std::span<const std::uint8_t> packet, const Query& query,
                                          const QuerySettings& settings);
    std::optional<Reply> answerFromCache(const Query& query, const QuerySettings& settings);
    void resolveUpstream(std::span<const std::uint8_t> packet, Query query,
                         std::shared_ptr<const QuerySettings> settings, ReplyCompletion completion);
    // Builds the entry and hands it to the callback; nothing is built without a callback.
    template <typename Fill>
    static void logQuery(const QueryLoggedCallback* callback, const Query& query, Fill&& fill);
    static std::shared_ptr<const QueryLoggedCallback> queryLogger(const LockedState& state);

    // Publishes the settings and query callback of the state; under the state lock.
    void stateChangedLocked();
    void publishStatus(const ProxyRuntimeSnapshot& snapshot);
    // A listener's state change; ignored once the listener is no longer the current one,
    // as when stop() or another start() replaced it.
    void handleListenerState(ListenerState state, std::error_code error, bool isUDP, std::uint16_t port,
                             const void* listener);
    std::shared_ptr<AsioThreadPool> ioPool();
    // Puts these listeners in place (null for none) and stops the ones they replace,
    // after releasing the listener lock.
    void replaceListeners(std::shared_ptr<LoopbackUDPListener> udp, std::shared_ptr<LoopbackTCPListener> tcp);

    const std::shared_ptr<BlocklistEngine> blocklist_;
    const std::shared_ptr<DNSRewriteEngine> rewriteEngine_;
    const std::shared_ptr<EncryptedDNSResolver> resolver_;
    const ThreadCounts threadCounts_;
    const TCPClientLimits tcpClientLimits_;

    const std::shared_ptr<LockedState> state_;
    // The listeners' calls into this forwarder; stop() waits for them.
    const std::shared_ptr<DNSQueryHandlerCalls> handlerCalls_;

    // Taken after the state lock when both are needed, never the other way round.
    mutable std::mutex listenerMutex_;
    std::shared_ptr<LoopbackUDPListener> udpListener_;  // guarded by listenerMutex_
    std::shared_ptr<LoopbackTCPListener> tcpListener_;  // guarded by listenerMutex_
    std::shared_ptr<AsioThreadPool> ioPool_;            // guarded by listenerMutex_; made at the first start
};
