/*
 * Manages the life of a loopback DNS forwarder: it creates the UDP and TCP listeners, binds them
 * to one port, merges their states into one status and exchanges settings and callbacks while
 * queries run. start() begins with stop(), then puts new listeners in place, which reach the
 * forwarder through a weak reference. Settings, status and callbacks share one mutex; the part a
 * query reads is published again as a snapshot whenever the settings or the callbacks are set. The
 * listeners and their thread pool have a second mutex.
 */
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/forwarder/AsioThreadPool.hpp"
#include "dns-core/forwarder/DNSQueryHandlerCalls.hpp"
#include "dns-core/forwarder/LoopbackSocket.hpp"
#include "dns-core/forwarder/LoopbackTCPListener.hpp"
#include "dns-core/forwarder/LoopbackUDPListener.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

// Half the cores for UDP, where the load is: the clients on the same machine need the
// rest. TCP carries the few queries that UDP truncated.
LocalDNSProxyServer::ThreadCounts sizedToMachine(LocalDNSProxyServer::ThreadCounts counts) {
    // hardware_concurrency() may return 0 when the count is unknown; that is taken as one core.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // With 2 cores this gives 1 UDP and 1 TCP thread (2 / 4 is 0, raised to 1); with 10 it gives 5
    // and 2; with 32 the caps hold it at 8 and 2. A count the caller set is kept.
    if (counts.udp == 0)
        counts.udp = std::clamp<std::size_t>(cores / 2, 1, 8);
    if (counts.tcp == 0)
        counts.tcp = std::clamp<std::size_t>(cores / 4, 1, 2);
    return counts;
}

// A port that UDP and TCP can both bind on 127.0.0.1 right now, or 0 when none turned up:
// the system's pick for one protocol may be taken in the other.
std::uint16_t freePortForBoth() {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int udp = LoopbackSocket::bound(SOCK_DGRAM, 0);
        if (udp < 0)
            return 0;
        const std::uint16_t port = LoopbackSocket::port(udp);
        // The UDP socket stays open while TCP tries the same number, so the port cannot go to
        // another UDP socket during the test.
        const int tcp = LoopbackSocket::bound(SOCK_STREAM, port);
        ::close(udp);
        if (tcp >= 0) {
            ::close(tcp);
            // Both sockets are closed by now, so the port is only known to have been free, not
            // reserved.
            return port;
        }
    }
    return 0;
}

}  // namespace

std::shared_ptr<LocalDNSProxyServer> LocalDNSProxyServer::create(
    std::shared_ptr<BlocklistEngine> blocklist, std::shared_ptr<EncryptedDNSResolver> resolver,
    std::shared_ptr<DNSRewriteEngine> rewriteEngine, RuntimeConfig initialConfig) {
    return create(std::move(blocklist), std::move(resolver), std::move(rewriteEngine),
                  std::move(initialConfig), ThreadCounts());
}

std::shared_ptr<LocalDNSProxyServer> LocalDNSProxyServer::create(
    std::shared_ptr<BlocklistEngine> blocklist, std::shared_ptr<EncryptedDNSResolver> resolver,
    std::shared_ptr<DNSRewriteEngine> rewriteEngine, RuntimeConfig initialConfig, ThreadCounts threadCounts,
    TCPClientLimits tcpClientLimits) {
    // start() calls weak_from_this(), which works only on an object owned by a shared_ptr; the
    // Private argument keeps construction to this class.
    return std::make_shared<LocalDNSProxyServer>(Private(), std::move(blocklist), std::move(resolver),
                                                 std::move(rewriteEngine), std::move(initialConfig),
                                                 threadCounts, tcpClientLimits);
}

LocalDNSProxyServer::LocalDNSProxyServer(Private, std::shared_ptr<BlocklistEngine> blocklist,
                                         std::shared_ptr<EncryptedDNSResolver> resolver,
                                         std::shared_ptr<DNSRewriteEngine> rewriteEngine,
                                         RuntimeConfig initialConfig, ThreadCounts threadCounts,
                                         TCPClientLimits tcpClientLimits)
    : blocklist_(std::move(blocklist)),
      rewriteEngine_(std::move(rewriteEngine)),
      resolver_(std::move(resolver)),
      threadCounts_(sizedToMachine(threadCounts)),
      tcpClientLimits_(tcpClientLimits),
      state_(std::make_shared<LockedState>()),
      handlerCalls_(std::make_shared<DNSQueryHandlerCalls>()) {
    // makeSettings() uses resolver_, which therefore must not be null. No lock is taken for these
    // writes, as no other thread can know the object yet.
    state_->value.config = makeSettings(std::move(initialConfig));
    state_->value.status = ProxyRuntimeSnapshot{.listeningPort = defaultPort};
    stateChangedLocked();
}

LocalDNSProxyServer::~LocalDNSProxyServer() {
    // There is no wait for calls here: an open scope that holds the forwarder would have kept it
    // alive.
    replaceListeners(nullptr, nullptr);
}

void LocalDNSProxyServer::setCallbacks(QueryLoggedCallback onQueryLogged,
                                       StatusChangedCallback onStatusChanged) {
    // An empty function becomes a null pointer, so the places that call it test the pointer alone.
    auto logged =
        onQueryLogged ? std::make_shared<const QueryLoggedCallback>(std::move(onQueryLogged)) : nullptr;
    auto changed =
        onStatusChanged ? std::make_shared<const StatusChangedCallback>(std::move(onStatusChanged)) : nullptr;
    std::lock_guard lock(state_->mutex);
    // The replaced ones are released after unlocking, with the locals.
    std::swap(state_->value.onQueryLogged, logged);
    std::swap(state_->value.onStatusChanged, changed);
    stateChangedLocked();
}

std::shared_ptr<const LocalDNSProxyServer::QuerySettings> LocalDNSProxyServer::makeSettings(
    RuntimeConfig config) const {
    // The summary and the compiled upstream are taken from config before it is moved into the
    // result.
    std::string upstreamName = config.upstream.displaySummary();
    auto upstream = resolver_->compile(config.upstream);
    return std::make_shared<const QuerySettings>(
        QuerySettings{std::move(config), std::move(upstreamName), std::move(upstream)});
}

void LocalDNSProxyServer::updateRuntimeConfig(RuntimeConfig config) {
    // Compiled before the lock is taken, so a slow compile holds up no reader of the state.
    auto settings = makeSettings(std::move(config));
    auto upstream = settings->upstream;
    bool running;
    {
        std::lock_guard lock(state_->mutex);
        // After the swap, settings holds the previous configuration, which is let go after
        // unlocking; the new upstream was copied out above for prepare().
        std::swap(state_->value.config, settings);
        stateChangedLocked();
        running = state_->value.status.isRunning;
    }
    // While nothing runs, the upstream is left alone, since start() prepares the one then in
    // force.
    if (running && upstream)
        resolver_->prepare(*upstream);
}

ProxyRuntimeSnapshot LocalDNSProxyServer::currentStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->value.status;
}

void LocalDNSProxyServer::stateChangedLocked() {
    // Both parts go out in one object, so a query never pairs the settings of one publication with
    // the callback of another.
    state_->queryStart.publish(
        std::make_shared<const QueryStart>(QueryStart{state_->value.config, state_->value.onQueryLogged}));
}

std::shared_ptr<const LocalDNSProxyServer::QueryLoggedCallback> LocalDNSProxyServer::queryLogger(
    const LockedState& state) {
    // Takes the callback from the snapshot without the state lock; the returned pointer keeps it
    // alive should setCallbacks() replace it meanwhile.
    return state.queryStart.load()->onQueryLogged;
}

void LocalDNSProxyServer::publishStatus(const ProxyRuntimeSnapshot& snapshot) {
    std::shared_ptr<const StatusChangedCallback> callback;
    {
        std::lock_guard lock(state_->mutex);
        // Stored before the callback runs, so a callback that asks currentStatus() does not see
        // the status from before.
        state_->value.status = snapshot;
        callback = state_->value.onStatusChanged;
    }
    if (callback)
        (*callback)(snapshot);
}

std::shared_ptr<AsioThreadPool> LocalDNSProxyServer::ioPool() {
    std::lock_guard lock(listenerMutex_);
    // Made once and kept through stop(), so a restart reuses the same threads.
    if (!ioPool_)
        ioPool_ = std::make_shared<AsioThreadPool>(threadCounts_.tcp);
    return ioPool_;
}

void LocalDNSProxyServer::replaceListeners(std::shared_ptr<LoopbackUDPListener> udp,
                                           std::shared_ptr<LoopbackTCPListener> tcp) {
    {
        std::lock_guard lock(listenerMutex_);
        // From here on the parameters hold the listeners that were replaced. A second call with
        // nulls gets nulls back and stops nothing.
        udp = std::exchange(udpListener_, std::move(udp));
        tcp = std::exchange(tcpListener_, std::move(tcp));
    }
    if (udp)
        udp->stop();
    if (tcp)
        tcp->stop();
}

void LocalDNSProxyServer::start(std::uint16_t requestedPort) {
    stop();

    std::uint16_t port = requestedPort;
    std::shared_ptr<LoopbackUDPListener> udp;
    std::shared_ptr<LoopbackTCPListener> tcp;
    std::error_code udpError;
    std::error_code tcpError;
    // A port picked here can be taken by another program before the listeners bind it:
    // then a fresh one is picked. A port the caller asked for is tried once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // 0 from freePortForBoth() is passed on, which leaves the choice of the UDP port to the
        // system.
        port = requestedPort != 0 ? requestedPort : freePortForBoth();
        try {
            udp = LoopbackUDPListener::create(weak_from_this(), threadCounts_.udp, handlerCalls_);
            tcp = LoopbackTCPListener::create(ioPool()->context(), weak_from_this(), handlerCalls_,
                                              tcpClientLimits_);
        } catch (const std::system_error& error) {
            // Reached when a listener or the pool cannot be created, for example when a thread
            // fails to start. Bind failures arrive as error codes instead.
            publishStatus(ProxyRuntimeSnapshot{.isRunning = false,
                                               .listeningPort = port,
                                               .udpActive = false,
                                               .tcpActive = false,
                                               .lastError = error.code().message()});
            return;
        }

        // Another start() on another thread got in between: its listeners go.
        replaceListeners(udp, tcp);

        // The listeners are in place before they start, as handleListenerState() accepts only
        // current ones. The locals keep them alive even if another thread replaces them now.
        udpError = udp->start(port);
        // Should no common free port have turned up, TCP follows the port the system gave UDP.
        tcpError = tcp->start(port != 0 ? port : udp->port());
        // Only a port in use leads to another attempt; any other error would meet the next port
        // too or is for the caller to see. After the eighth attempt the last errors are reported.
        const bool pickedPortTaken = requestedPort == 0 && (udpError == std::errc::address_in_use ||
                                                            tcpError == std::errc::address_in_use);
        if (!pickedPortTaken)
            break;
    }
    // Each protocol is reported by itself, so a failure of one leaves the other serving.
    handleListenerState(udpError ? ListenerState::failed : ListenerState::ready, udpError, true, port,
                        udp.get());
    handleListenerState(tcpError ? ListenerState::failed : ListenerState::ready, tcpError, false, port,
                        tcp.get());

    // The upstream's connection (and trust store) are set up now, not on the first query.
    std::shared_ptr<const DNSCompiledUpstream> upstream;
    {
        std::lock_guard lock(state_->mutex);
        upstream = state_->value.config->upstream;
    }
    // One working listener is enough to make the connection worthwhile.
    if (upstream && !(udpError && tcpError))
        resolver_->prepare(*upstream);
}

void LocalDNSProxyServer::stop() {
    // The listeners go first: waiting while they still accept queries might never end.
    replaceListeners(nullptr, nullptr);
    // A listener thread that stopped the forwarder from a callback leaves on its own; the
    // owner's stop waits until it (and every other listener thread) has let go, so the
    // owner's release of the forwarder is the last one and runs on the owner's thread.
    handlerCalls_->waitForCallsToEnd();
    std::uint16_t port;
    {
        std::lock_guard lock(state_->mutex);
        // Otherwise an old UDP error would still show in lastError when the next start reports
        // TCP.
        state_->value.udpError.reset();
        state_->value.tcpError.reset();
        port = state_->value.status.listeningPort;
    }
    publishStatus(ProxyRuntimeSnapshot{.isRunning = false,
                                       .listeningPort = port,
                                       .udpActive = false,
                                       .tcpActive = false,
                                       .lastError = std::nullopt});
}

void LocalDNSProxyServer::handleListenerState(ListenerState state, std::error_code error, bool isUDP,
                                              std::uint16_t port, const void* listener) {
    ProxyRuntimeSnapshot snapshot;
    std::shared_ptr<const StatusChangedCallback> callback;
    {
        // Held from the check of the listener to the storing of the status: a stop() that swaps
        // the listeners in between has to wait for this lock, so its stopped status is stored
        // last.
        std::lock_guard stateLock(state_->mutex);
        std::uint16_t listeningPort = port;
        {
            std::lock_guard listenerLock(listenerMutex_);
            const void* current = isUDP ? static_cast<const void*>(udpListener_.get())
                                        : static_cast<const void*>(tcpListener_.get());
            // Only the addresses are compared; the pointer is never followed.
            if (listener != current)
                return;
            // The port really bound wins, UDP's before TCP's. If port is 0 and the system gave UDP
            // 50000, the status says 50000.
            if (udpListener_ && udpListener_->port() != 0) {
                listeningPort = udpListener_->port();
            } else if (tcpListener_ && tcpListener_->port() != 0) {
                listeningPort = tcpListener_->port();
            }
        }

        // The other protocol's flag carries over from the stored status. With UDP ready and TCP
        // then failing, udpActive stays true, isRunning is true and lastError holds the TCP text.
        bool udpActive = state_->value.status.udpActive;
        bool tcpActive = state_->value.status.tcpActive;
        auto& errorText = isUDP ? state_->value.udpError : state_->value.tcpError;
        // Refers to one of the two local copies, so the stored status changes only when the whole
        // snapshot is assigned.
        bool& active = isUDP ? udpActive : tcpActive;
        if (state == ListenerState::failed) {
            errorText = std::string(isUDP ? "UDP" : "TCP") + " :" + ZembNumberFormat::integer(port) +
                        " \u2014 " + error.message();
            active = false;
        } else {
            errorText.reset();
            active = true;
        }

        std::optional<std::string> lastError;
        if (state_->value.udpError && state_->value.tcpError) {
            lastError = *state_->value.udpError + " \u00B7 " + *state_->value.tcpError;
        } else if (state_->value.udpError) {
            lastError = state_->value.udpError;
        } else {
            // Also the case without errors: an empty tcpError leaves lastError empty.
            lastError = state_->value.tcpError;
        }

        snapshot = ProxyRuntimeSnapshot{.isRunning = udpActive || tcpActive,
                                        .listeningPort = listeningPort,
                                        .udpActive = udpActive,
                                        .tcpActive = tcpActive,
                                        .lastError = std::move(lastError)};
        state_->value.status = snapshot;
        callback = state_->value.onStatusChanged;
    }
    if (callback)
        (*callback)(snapshot);
}

void LocalDNSProxyServer::handleQuery(std::span<const std::uint8_t> query, std::string clientAddress,
                                      ReplyCompletion completion) {
    processQueryPacket(query, std::move(clientAddress), std::move(completion));
}

LocalDNSProxyServer::Reply LocalDNSProxyServer::processQueryPacketSync(std::span<const std::uint8_t> packet,
                                                                       std::string clientAddress) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    processQueryPacket(packet, std::move(clientAddress),
                       [promise](Reply reply) { promise->set_value(std::move(reply)); });
    // A local answer has already set the value by now; an upstream one blocks this thread until
    // its completion runs.
    return future.get();
}
