#pragma once

#include <memory>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"

// The engine a view model owns, for tests, benchmarks and the screenshot tool: they feed
// queries past the listeners, look at the compiled rules or stop the forwarder. The
// program itself reaches the engine only through the view model's operations.
struct VEZIzarevViewModelProbe {
    static const std::shared_ptr<LocalDNSProxyServer>& proxyServer(const VEZIzarevViewModel& model) {
        return model.proxyServer_;
    }
    static const std::shared_ptr<BlocklistEngine>& blocklistEngine(const VEZIzarevViewModel& model) {
        return model.blocklistEngine_;
    }
    static const std::shared_ptr<DNSRewriteEngine>& rewriteEngine(const VEZIzarevViewModel& model) {
        return model.rewriteEngine_;
    }
    static const std::shared_ptr<DNSCache>& dnsCache(const VEZIzarevViewModel& model) {
        return model.dnsCache_;
    }
    static DNSConfigStore& configStore(const VEZIzarevViewModel& model) { return *model.configStore_; }
    static const NetworkChangeWatch& networkWatch(const VEZIzarevViewModel& model) { return *model.networkWatch_; }
};
