#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/config/NetworkManagerSource.hpp"

// The Wi-Fi network the machine is on, as NetworkManager would tell it; the test moves
// the machine between networks.
class FakeWiFi final : public NetworkManagerSource {
public:
    void join(std::string ssid) {
        std::lock_guard lock(mutex_);
        ssid_ = std::move(ssid);
    }
    std::optional<std::string> primaryAccessPointSSID() override {
        std::lock_guard lock(mutex_);
        return ssid_;
    }
    std::optional<std::vector<std::string>> activeConnectionNames() override {
        return std::vector<std::string>{"Wi-Fi"};
    }
    std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() override {
        return std::vector<NetworkManagerVPNConnection>{};
    }

private:
    std::mutex mutex_;
    std::string ssid_;
};
