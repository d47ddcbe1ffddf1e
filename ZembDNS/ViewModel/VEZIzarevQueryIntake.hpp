#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/forwarder/DNSQueryAction.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

// Where the forwarder's threads leave the query-log entries for the main thread: entries
// gather here and the main thread takes them all at once, so a burst of queries costs
// one queued call, not one per query. If the main thread falls behind, only the newest
// entries are kept whole; the older ones keep what the statistics count.
class VEZIzarevQueryIntake {
public:
    // What the statistics need of an entry that is no longer listed.
    struct Counted {
        DNSQueryAction action;
        std::string domain;
        std::chrono::system_clock::time_point timestamp;
    };
    struct Batch {
        std::vector<Counted> counted;           // older than every entry below
        std::vector<DNSQueryLogEntry> entries;  // oldest first
        bool empty() const { return counted.empty() && entries.empty(); }
    };

    // The client of Live Test's probes: listed in the stream, never counted in the figures.
    static constexpr std::string_view selfTestClientAddress = "Self-Test";

    // Entries kept whole while the main thread has not taken them.
    static constexpr std::size_t maxHeldEntries = 4096;

    // Any thread. True when the caller must schedule one take() on the main thread.
    bool add(DNSQueryLogEntry&& entry);
    // The main thread: everything gathered since the last take.
    Batch take();
    // The main thread, when the owner goes away: later entries are dropped.
    void detach();

private:
    std::mutex mutex_;
    Batch pending_;           // guarded by mutex_
    bool scheduled_ = false;  // guarded by mutex_: a take is on its way
    bool detached_ = false;   // guarded by mutex_
};
