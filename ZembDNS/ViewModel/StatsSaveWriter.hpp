#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "dns-core/config/DNSStats24h.hpp"

// One thread that writes the statistics handed to it, so the main thread never waits for
// the configuration writers' lock, which another program may hold for as long as it likes
// (a `zembdns-cli` write stopped with Ctrl+Z). Statistics handed in while a write runs
// replace the ones still waiting: writes land in the order handed in, and the file ends
// as the last statistics handed in.
class StatsSaveWriter {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    // Runs on the writer thread; answers whether the file was written. `until`, when given,
    // is when a wait for the lock ends (the program's end); otherwise the store's own wait.
    using Write = std::function<bool(const DNSStats24h& stats, std::optional<Deadline> until)>;

    explicit StatsSaveWriter(Write write);
    // Writes what still waits, then stops.
    ~StatsSaveWriter();
    StatsSaveWriter(const StatsSaveWriter&) = delete;
    StatsSaveWriter& operator=(const StatsSaveWriter&) = delete;

    void submit(DNSStats24h stats);
    // Returns once what was handed in has been written (or has failed): at exit, so the
    // last statistics are not lost. With `until`, the writes still to start wait for the
    // lock no longer than that.
    void flush(std::optional<Deadline> until = std::nullopt);
    // Whether a write waits or runs.
    bool busy() const;
    // Whether the last write that ended failed (the lock not had in time, a full disk).
    bool lastWriteFailed() const;

private:
    void run();

    Write write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<DNSStats24h> pending_;
    std::optional<Deadline> until_;
    bool writing_ = false;
    bool stopping_ = false;
    bool lastFailed_ = false;
    std::thread thread_;  // last: starts once the members above exist
};
