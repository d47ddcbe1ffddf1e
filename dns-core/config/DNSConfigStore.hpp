#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Telemetry/ZembLiveActivityTile.hpp"
#include "dns-core/config/DNSStats24h.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

class ZembSuiteTelemetryBus;

// Owns the data folder and its two files, config.json and stats-24h.json, which the
// application and the command-line tool share. Loads never fail (a missing or unreadable
// file gives defaults); saves answer true or false and never log. Every file operation
// of one store runs under its lock; nothing locks across processes: each file is
// replaced whole and atomically, so the last writer wins and no reader sees half a file.
//
// config.json holds WireGuard private keys, so both files and their temporary files are
// created 0600, and the folders the store creates 0700.
class DNSConfigStore final {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Without a directory: "<Application Support>/Zembrakor/ZembDNS". A given directory
    // is used as it is. Creates nothing on disk.
    explicit DNSConfigStore(std::optional<std::filesystem::path> directory = std::nullopt);

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    const std::filesystem::path& configURL() const { return configURL_; }
    const std::filesystem::path& statsURL() const { return statsURL_; }

    // The stored configuration, migrated to the current schema (and then written back)
    // with the port rule applied; the default configuration when the file is missing or
    // does not read. An unreadable file is left as it is.
    ZembDNSConfig loadConfig();
    // Writes the configuration with the port rule applied to a copy. When the file it
    // replaces does not read, that file is first kept beside it as
    // "config.json.unreadable-<UTC date and time>"; without that copy nothing is replaced.
    bool saveConfig(const ZembDNSConfig& config);
    // The copy the last saveConfig() of this store kept of an unreadable file, for the
    // caller to tell the user that the stored settings went back to the defaults (the
    // store itself never logs). Nothing when that save found a readable file.
    std::optional<std::filesystem::path> lastPreservedUnreadableConfig() const;

    // The stored statistics pruned at `now`, or empty statistics.
    DNSStats24h loadStats24h(TimePoint now);
    // Writes the statistics as they are, unpruned.
    bool saveStats24h(const DNSStats24h& stats);

    // Query-log exports: entries in the given order (the caller passes newest first).
    // JSON: pretty, keys sorted, whole-second UTC times; throws nlohmann's exceptions.
    static std::string exportLogsJSON(const std::vector<DNSQueryLogEntry>& entries);
    // CSV: a fixed header, then one line of ten quoted fields per entry, LF-terminated.
    static std::string exportLogsCSV(const std::vector<DNSQueryLogEntry>& entries);
    // Quoted, quotes doubled, with an apostrophe before a leading formula character.
    static std::string csvSafeField(std::string_view text);
    // Writes an export's text to the file the user chose, by ZembUserFile's rule (a
    // device or FIFO written through, a link followed, a folder refused). Throws
    // ZembFileError with a message naming `path`.
    static void writeExport(const std::filesystem::path& path, std::string_view text);

    // The application's live tile for the suite.
    static ZembLiveActivityTile makeLiveActivityTile(bool shieldEnabled, bool proxyRunning,
                                                     std::int64_t blockedCount24h,
                                                     std::string_view upstreamSummary,
                                                     NetworkProfileKind activeProfile, double blockRatioPercent);
    // Builds the tile and publishes it on `bus` with the telemetry notice; never fails.
    static void publishLiveActivityTile(bool shieldEnabled, bool proxyRunning, std::int64_t blockedCount24h,
                                        std::string_view upstreamSummary, NetworkProfileKind activeProfile,
                                        double blockRatioPercent, const ZembSuiteTelemetryBus& bus);

    // The name under which an unreadable config.json is kept when found at `time`.
    static std::string unreadableCopyName(TimePoint time);

private:
    bool writeConfigLocked(ZembDNSConfig config);
    bool writeLocked(const std::filesystem::path& path, const std::string& contents);
    bool preserveUnreadableConfigLocked();

    std::filesystem::path baseDirectory_;
    std::filesystem::path configURL_;
    std::filesystem::path statsURL_;
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> lastPreservedCopy_;  // guarded by lock_
};
