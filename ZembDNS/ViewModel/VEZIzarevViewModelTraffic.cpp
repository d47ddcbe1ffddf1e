// Traffic: the forwarder's two callbacks and what the query log takes from the view model.
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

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
                configStore_->saveStats24h(stats);
                publishLiveTile();
            },
        .showToast = [this](std::string message, bool isError) { showToast(std::move(message), isError); },
        .text = [this](std::string_view en, std::string_view tr) { return t(en, tr); },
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
    if (snapshot.lastError)
        logger_->warn("Local DNS proxy error: " + *snapshot.lastError, "proxy");
}
