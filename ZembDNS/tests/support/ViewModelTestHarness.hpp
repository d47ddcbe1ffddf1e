#pragma once

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembLogEntry.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

// A fresh home, a private session bus and the Qt application for one view model under
// test. Everything the view model writes (config.json, statistics, log, live tile)
// lands in the temporary home.
class ViewModelTestHarness {
public:
    ViewModelTestHarness();

    const ZembTestSessionBus& sessionBus() const { return bus_; }
    std::filesystem::path dataFolder() const;
    std::filesystem::path configFile() const { return dataFolder() / "config.json"; }
    std::filesystem::path statsFile() const { return dataFolder() / "stats-24h.json"; }
    std::filesystem::path liveTileFile() const;
    std::filesystem::path logFile() const;

    // A fake steady clock the statistics throttle reads; tests move it by hand.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));

    // The view model's surroundings inside the home, with the fake clock, no remote list
    // downloads and a small thread count.
    VEZIzarevViewModel::Environment environment();
    // A configuration that listens on a free port.
    ZembDNSConfig configOnFreePort() const;
    void writeConfig(const ZembDNSConfig& config) const;
    ZembDNSConfig readConfig() const;

    // The log's entries, oldest first.
    std::vector<ZembLogEntry> logEntries() const;

private:
    ZembTemporaryHome home_;
    ZembTestSessionBus bus_;
    std::shared_ptr<ZembAppLogger> logger_;
};

// The one Qt application of the test program (made on first use).
QCoreApplication& testApplication();

// Runs the Qt event loop until `done` holds or `limit` passes; returns `done()`.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// For work whose length grows with the machine's load (many runs of a program, many
// queries): runs the event loop until `done` holds, and gives up only when `progress` (a
// count of what has been finished) has not moved for `stall`. Returns `done()`.
bool runEventsWhileProgressing(const std::function<bool()>& done, const std::function<long long()>& progress,
                               std::chrono::milliseconds stall);

// A loopback port that both UDP and TCP can bind now and no other test takes meanwhile
// (LoopbackTestClient::portToListenOn).
std::uint16_t freeLoopbackPort();

// One A query for `name` with a fresh id.
std::vector<std::uint8_t> queryFor(const std::string& name);
