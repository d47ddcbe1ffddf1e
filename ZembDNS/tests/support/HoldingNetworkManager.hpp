#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/config/NetworkManagerSource.hpp"

// NetworkManager as the WireGuard tab reads it: the Wi-Fi name as broadcast bytes and the
// VPN connections. hold() makes every reading wait, as a NetworkManager that never answers
// would, until release(); the destructor releases them too.
class HoldingNetworkManager final : public NetworkManagerSource {
public:
    ~HoldingNetworkManager() override { release(); }

    void join(std::optional<std::string> ssid) {
        std::lock_guard lock(mutex_);
        ssid_ = std::move(ssid);
    }
    void setVPNConnections(std::vector<NetworkManagerVPNConnection> connections) {
        std::lock_guard lock(mutex_);
        connections_ = std::move(connections);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Waits until `count` readings are held; false when that does not happen within `limit`.
    bool waitUntilHeld(int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
    }
    int heldReadings() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Every reading that has started, held or not.
    int readings() const {
        std::lock_guard lock(mutex_);
        return readings_;
    }

    std::optional<std::string> primaryAccessPointSSID() override {
        std::unique_lock lock = gate();
        return ssid_;
    }
    std::optional<std::vector<std::string>> activeConnectionNames() override {
        std::unique_lock lock = gate();
        return std::vector<std::string>{"Wi-Fi"};
    }
    std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() override {
        std::unique_lock lock = gate();
        return connections_;
    }

private:
    // Counts the reading and, while holding, waits for the release with the lock given up.
    std::unique_lock<std::mutex> gate() {
        std::unique_lock lock(mutex_);
        ++readings_;
        if (holding_) {
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
            --held_;
        }
        return lock;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> ssid_;
    std::vector<NetworkManagerVPNConnection> connections_;
    bool holding_ = false;
    int held_ = 0;
    int readings_ = 0;
};
