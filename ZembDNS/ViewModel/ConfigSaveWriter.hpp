#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/config/ZembDNSConfig.hpp"

// One thread that writes configurations handed to it, newest first: a configuration
// handed in while a write runs replaces the one still waiting, so a burst of keystrokes
// costs at most two writes and the file always ends as the last one handed in.
//
// Another program (zembdns-cli) may replace the file between two writes. Each write is
// given what the file held when this program last wrote or read it; `write` replaces the
// file only when it still holds one of those, and otherwise answers `otherWriter`, leaving
// the merge to the main thread, which knows the changes made since.
class ConfigSaveWriter {
public:
    enum class Result { saved, failed, otherWriter };
    using Snapshot = std::shared_ptr<const ZembDNSConfig>;
    // What one write did: its result and the copy it kept of a config.json that did not
    // read, or read only in part, with the entries it left out then (none: the whole file
    // did not read).
    struct Report {
        Result result = Result::failed;
        std::optional<std::filesystem::path> preservedCopy;
        ZembDNSConfig::SkippedEntries skippedEntries;
        std::vector<std::filesystem::path> removedCopies;  // earlier copies removed, keeping the first and newest
    };
    // Runs on the writer thread. `ours` answers whether a configuration read from the file
    // is one this program wrote or read last, and no save has been made since this write
    // was cancelled; it is asked under the writers' lock. `abandoned` answers whether the
    // write was cancelled or the writer is stopping: a write that waits for another
    // program's hold on the lock (for as long as it lasts) ends its wait then.
    using Write = std::function<Report(const ZembDNSConfig& config,
                                       const std::function<bool(const ZembDNSConfig&)>& ours,
                                       const std::function<bool()>& abandoned)>;
    struct Outcome : Report {
        Snapshot written;               // what was handed in
        std::uint64_t generation = 0;  // as handed in with it
    };
    // `finished` runs on the writer thread once per write (it posts to the main thread itself).
    ConfigSaveWriter(Write write, std::function<void(Outcome)> finished);
    // Writes what still waits, then stops.
    ~ConfigSaveWriter();
    ConfigSaveWriter(const ConfigSaveWriter&) = delete;
    ConfigSaveWriter& operator=(const ConfigSaveWriter&) = delete;

    // `base`: the file as the main thread last wrote or read it.
    void submit(ZembDNSConfig config, std::uint64_t generation, Snapshot base);
    // Drops what waits, and the write under way replaces no configuration of ours from
    // the moment it takes the writers' lock: a synchronous save may follow without an
    // older background write landing after it. Never waits: the write under way may be
    // waiting for another program's hold on the lock.
    void cancelPending();
    // Whether a write waits or runs (until its outcome has been handed to `finished`).
    bool busy() const;
    // The configuration of this writer's last successful write; nothing before one.
    Snapshot lastWritten() const;

private:
    void run();

    Write write_;
    std::function<void(Outcome)> finished_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ZembDNSConfig> pending_;
    std::uint64_t pendingGeneration_ = 0;
    Snapshot pendingBase_;
    std::vector<ZembDNSConfig> discarded_;
    Snapshot lastWritten_;
    bool writing_ = false;
    std::atomic<bool> cancelled_ = false;  // the write under way
    std::atomic<bool> stopping_ = false;
    std::thread thread_;  // last: starts once the members above exist
};
