#pragma once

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
    // Runs on the writer thread; answers whether the file was written.
    using Write = std::function<bool(const DNSStats24h& stats)>;

    explicit StatsSaveWriter(Write write);
    // Writes what still waits, then stops.
    ~StatsSaveWriter();
    StatsSaveWriter(const StatsSaveWriter&) = delete;
    StatsSaveWriter& operator=(const StatsSaveWriter&) = delete;

    void submit(DNSStats24h stats);
    // Returns once what was handed in has been written (or has failed): at exit, so the
    // last statistics are not lost.
    void flush();
    // Whether a write waits or runs.
    bool busy() const;

private:
    void run();

    Write write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<DNSStats24h> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the members above exist
};
