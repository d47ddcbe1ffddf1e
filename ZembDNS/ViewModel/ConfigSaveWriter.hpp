#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ZembDNS/ViewModel/ConfigFileFingerprint.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

// One thread that writes configurations handed to it, newest first: a configuration
// handed in while a write runs replaces the one still waiting, so a burst of keystrokes
// costs at most two writes and the file always ends as the last one handed in.
class ConfigSaveWriter {
public:
    struct Outcome {
        bool saved = false;
        ZembDNSConfig written;
        std::optional<ConfigFileFingerprint> fingerprint;  // the file right after the write
        std::uint64_t generation = 0;                      // as handed in with it
    };
    // `write` runs on the writer thread; `finished` too, once per write (it posts to the
    // main thread itself).
    ConfigSaveWriter(std::function<bool(const ZembDNSConfig&)> write, std::filesystem::path file,
                     std::function<void(Outcome)> finished);
    // Writes what still waits, then stops.
    ~ConfigSaveWriter();
    ConfigSaveWriter(const ConfigSaveWriter&) = delete;
    ConfigSaveWriter& operator=(const ConfigSaveWriter&) = delete;

    void submit(ZembDNSConfig config, std::uint64_t generation);
    // Drops what waits and returns once no write runs: a synchronous save may follow
    // without an older background write landing after it.
    void cancelPendingAndWait();
    // Whether a write waits or runs.
    bool busy() const;
    // Whether the file's fingerprint is that of this writer's last write.
    bool wrote(const ConfigFileFingerprint& fingerprint) const;

private:
    void run();

    std::function<bool(const ZembDNSConfig&)> write_;
    std::filesystem::path file_;
    std::function<void(Outcome)> finished_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<ZembDNSConfig> pending_;
    std::uint64_t pendingGeneration_ = 0;
    std::vector<ZembDNSConfig> discarded_;
    std::optional<ConfigFileFingerprint> lastWritten_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the members above exist
};
