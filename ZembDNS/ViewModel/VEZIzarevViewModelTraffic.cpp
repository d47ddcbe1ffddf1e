// Traffic: the forwarder's two callbacks and what the query log takes from the view model.
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/forwarder/LoopbackSocket.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

#include <sys/socket.h>
#include <unistd.h>

void VEZIzarevViewModel::installProxyCallbacks() {
    // Both run on the forwarder's threads: they only hand their value over and queue a
    // call that finds its object through a guard, never touching its state there.
    QPointer<VEZIzarevViewModel> self(this);
    proxyServer_->setCallbacks(queryLog_->intakeCallback(), [self](const ProxyRuntimeSnapshot& snapshot) {
        ZembMainThread::post([self, snapshot] {
            if (self)
                self->applyProxyStatus(snapshot);
        });
    });
}

VEZIzarevQueryLog::Services VEZIzarevViewModel::queryLogServices() {
    return {
        .steadyClock = environment_.steadyClock,
        .cacheStats = [cache = dnsCache_] { return cache->stats(); },
        .saveStats =
            [this](const DNSStats24h& stats) {
                statsWriter_->submit(stats);
                publishLiveTile();
            },
        .trailingStatsSave = environment_.statsTrailingSave,
        .showToast = [this](std::string message, bool isError) { showToast(std::move(message), isError); },
        .text = [this](std::string_view en, std::string_view tr) { return t(en, tr); },
        .language = [this] { return language_; },
        .chooseSavePath = [this](const VEZIzarevDesktop::FilePanel& panel) { return desktop().chooseSavePath(panel); },
        .writeExport = [this](const std::filesystem::path& path, std::string_view text) {
            return writeExport(path, text);
        },
    };
}

void VEZIzarevViewModel::applyProxyStatus(const ProxyRuntimeSnapshot& snapshot) {
    if (terminated_)
        return;  // the stopped status of the shutdown must not bring the live tile back
    proxyStatus_ = snapshot;
    publish(&VEZIzarevViewModel::proxyStatusChanged);
    publishLiveTile();
    // Once per failure, not once per status of the same failure.
    if (snapshot.lastError && snapshot.lastError != loggedListenerError_)
        logger_->warn("Local DNS proxy error: " + *snapshot.lastError, "proxy");
    loggedListenerError_ = snapshot.lastError;
    // A listener that could not take its port (another program held it) takes it by
    // itself once it is free; Retry stays for the impatient.
    if (snapshot.lastError && !(snapshot.udpActive && snapshot.tcpActive)) {
        if (!listenerRetryTimer_.isActive())
            listenerRetryTimer_.start();
    } else {
        listenerRetryTimer_.stop();
    }
}

void VEZIzarevViewModel::retakeListenerPort() {
    if (terminated_ || !proxyStatus_.lastError || (proxyStatus_.udpActive && proxyStatus_.tcpActive)) {
        listenerRetryTimer_.stop();
        return;
    }
    // Only a port both failed listeners could bind now is worth a restart: a restart
    // against a held port would only report the same failure again.
    const std::uint16_t port = config_.proxyPort;
    for (const auto& [type, active] : {std::pair{SOCK_DGRAM, proxyStatus_.udpActive}, {SOCK_STREAM, proxyStatus_.tcpActive}}) {
        if (active)
            continue;
        const int probe = LoopbackSocket::bound(type, port);
        if (probe < 0)
            return;
        ::close(probe);
    }
    logger_->info("127.0.0.1:" + std::to_string(port) + " is free again; the local DNS proxy takes it", "proxy");
    startProxyIfNeeded();
}

void VEZIzarevViewModel::upstreamHealthChanged() {
    const VEZIzarevUpstreamHealth& health = queryLog_->upstreamHealth();
    const std::string upstream = config_.upstream.displaySummary() + " (" + config_.upstream.protocolLabel() + ")";
    if (health.isFailing() && !upstreamLoggedFailing_) {
        const std::string reason = health.lastFailureReason().empty() ? "SERVFAIL" : health.lastFailureReason();
        logger_->warn("Upstream " + upstream + " is not answering: " + reason, "upstream");
    } else if (!health.isFailing() && upstreamLoggedFailing_) {
        logger_->info("Upstream " + upstream + " answers again", "upstream");
    }
    upstreamLoggedFailing_ = health.isFailing();
    publishUpstreamHealth();
    // With no traffic nothing else would notice that it answers again.
    if (health.isFailing()) {
        if (!upstreamRecheckTimer_.isActive())
            upstreamRecheckTimer_.start();
    } else {
        upstreamRecheckTimer_.stop();
    }
}

void VEZIzarevViewModel::publishUpstreamHealth() {
    const VEZIzarevUpstreamHealth& health = queryLog_->upstreamHealth();
    DNSUpstreamHealthReport report;
    report.failing = health.isFailing();
    report.known = health.isKnown();
    report.lastFailed = health.lastFailed();
    if (report.lastFailed)
        report.reason = health.lastFailureReason().empty() ? "SERVFAIL" : health.lastFailureReason();
    report.stampWithThisProcess();
    const std::uint64_t generation = ++upstreamHealthWrites_->latest;
    runOnWorker([writes = upstreamHealthWrites_, generation, report = std::move(report),
                 directory = configStore_->baseDirectory()]() -> std::function<void()> {
        const std::lock_guard guard(writes->writing);
        if (generation == writes->latest.load())
            DNSConfigStore(directory).saveUpstreamHealth(report);
        return [] {};
    });
}

void VEZIzarevViewModel::checkFailingUpstream() {
    if (terminated_ || !queryLog_->upstreamHealth().isFailing()) {
        upstreamRecheckTimer_.stop();
        return;
    }
    if (upstreamCheckInFlight_)
        return;  // the last check has not ended yet: one at a time
    std::vector<std::uint8_t> query;
    try {
        query = DNSWireCodec::buildQuery(DNSTransactionID::random(), VEZIzarevResolverTools::latencyProbeDomain,
                                         DNSRecordType::a, 1, true, false);
    } catch (const std::exception&) {
        return;
    }
    upstreamCheckInFlight_ = true;
    const DNSUpstreamConfiguration checked = config_.upstream;
    auto onMainThread = mainThreadContinuation();
    resolver_->resolveRaw(std::move(query), checked, false,
                          [this, onMainThread, checked](EncryptedDNSResolver::ResolveResult result) {
                              const bool answered = !result.error;
                              std::string reason = answered ? std::string() : result.errorDescription();
                              onMainThread([this, checked, answered, reason = std::move(reason)] {
                                  upstreamCheckInFlight_ = false;
                                  // Another upstream chosen meanwhile is judged on its own.
                                  if (checked == config_.upstream)
                                      queryLog_->recordUpstreamCheck(answered, reason);
                              });
                          });
}
