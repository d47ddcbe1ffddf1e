// Traffic: the forwarder's two callbacks and the query-log intake.
#include "ZembDNS/ViewModel/VEZIzarevQueryIntake.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

void VEZIzarevViewModel::installProxyCallbacks() {
    // Both run on the forwarder's threads: they only copy their value and queue a call
    // that finds this object through a guard, never touching its state there.
    QPointer<VEZIzarevViewModel> self(this);
    auto intake = intake_;
    proxyServer_->setCallbacks(
        [self, intake](const DNSQueryLogEntry& entry) {
            if (intake->add(entry)) {
                ZembMainThread::post([self] {
                    if (self)
                        self->scheduleQueryDrain();
                });
            }
        },
        [self](const ProxyRuntimeSnapshot& snapshot) {
            ZembMainThread::post([self, snapshot] {
                if (self)
                    self->applyProxyStatus(snapshot);
            });
        });
}

void VEZIzarevViewModel::applyProxyStatus(const ProxyRuntimeSnapshot& snapshot) {
    if (terminated_)
        return;  // the stopped status of the shutdown must not bring the live tile back
    proxyStatus_ = snapshot;
    publish(&VEZIzarevViewModel::proxyStatusChanged);
    publishLiveTile();
    if (snapshot.lastError)
        logger_->warn("Local DNS proxy error: " + *snapshot.lastError, "proxy");
}

void VEZIzarevViewModel::takeCacheStats() {
    cacheStats_ = dnsCache_->stats();
    publish(&VEZIzarevViewModel::trafficStatsChanged);
}

void VEZIzarevViewModel::scheduleQueryDrain() {
    // Each wake-up of the event loop costs more than taking in a query: while queries
    // flow, they are gathered for up to intakeInterval and taken in together.
    if (intakeTimer_.isActive())
        return;
    const auto sinceLast = std::chrono::steady_clock::now() - lastDrain_;
    if (sinceLast >= intakeInterval) {
        drainQueryIntake();
    } else {
        intakeTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(intakeInterval - sinceLast));
    }
}

void VEZIzarevViewModel::drainQueryIntake() {
    intakeTimer_.stop();
    lastDrain_ = std::chrono::steady_clock::now();
    VEZIzarevQueryIntake::Batch batch = intake_->take();
    if (batch.empty() || terminated_)
        return;
    for (const auto& counted : batch.counted)
        stats24h_.record(counted.action, counted.domain, counted.timestamp);
    for (const auto& entry : batch.entries)
        stats24h_.record(entry.action, entry.domain, entry.timestamp);

    // Newest first; of a large batch only the newest maxRecentLogs can stay.
    auto& entries = batch.entries;
    const std::size_t keep = std::min<std::size_t>(entries.size(), maxRecentLogs);
    for (auto it = entries.end() - static_cast<std::ptrdiff_t>(keep); it != entries.end(); ++it)
        queryLogs_.push_front(std::move(*it));
    while (queryLogs_.size() > static_cast<std::size_t>(maxRecentLogs))
        queryLogs_.pop_back();

    cacheStats_ = dnsCache_->stats();
    const auto now = environment_.steadyClock();
    if (!lastStatsSaveDate_ || now - *lastStatsSaveDate_ >= statsSaveInterval) {
        lastStatsSaveDate_ = now;
        configStore_->saveStats24h(stats24h_);
        publishLiveTile();
    }
    // Views hear of the whole batch once.
    emit queryLogsChanged();
    emit trafficStatsChanged();
    emit changed();
}
