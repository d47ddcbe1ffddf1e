#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// Watches the system bus for what leaves open upstream connections leading nowhere:
// NetworkManager's state changing ("StateChanged") or its primary connection changing
// (a Wi-Fi or cable switch that keeps the state), and logind saying the machine woke from
// sleep ("PrepareForSleep" with false). Only broadcasts by the current owner of each
// service's name count: one addressed to this connection could come from anyone. Its own
// thread waits on the bus and calls back there, once per signal. Without the bus, or
// NetworkManager or logind on it, there are simply no calls.
class NetworkChangeWatch {
public:
    enum class Event { networkChanged, wokeFromSleep };
    using Callback = std::function<void(Event)>;

    // The system bus, or another one given by its D-Bus address ("unix:path=…"; tests
    // serve stand-ins there). The callback must not block.
    explicit NetworkChangeWatch(Callback callback, std::optional<std::string> busAddress = std::nullopt);
    // Stops the thread; no call runs once it returns.
    ~NetworkChangeWatch();
    NetworkChangeWatch(const NetworkChangeWatch&) = delete;
    NetworkChangeWatch& operator=(const NetworkChangeWatch&) = delete;

    // The bus was reached and the signals are watched (set before the thread waits).
    bool waitUntilWatching() const;

private:
    void run();

    Callback callback_;
    std::optional<std::string> busAddress_;
    int stopEvent_ = -1;
    std::atomic<int> watching_{0};  // 0 not yet, 1 watching, -1 could not
    std::thread thread_;
};
