#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "ZembKit/core/Telemetry/ZembLiveActivityTile.hpp"
#include "dns-core/config/DNSConfigSetAside.hpp"
#include "dns-core/config/DNSStats24h.hpp"
#include "dns-core/config/DNSUpstreamHealthReport.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

class ZembSuiteTelemetryBus;

// Owns the data folder and its two files, config.json and stats-24h.json, which the
// application and the command-line tool share. Loads never fail (a missing or unreadable
// file gives defaults); saves answer true or false and never log, keeping the reason for
// the caller. Every file operation of one store runs under its lock; every write of
// config.json, by any store of any process, also holds an advisory lock on
// "config.json.lock" beside it around its read, change and replace, so two programs never
// overwrite each other's change; a write of stats-24h.json holds it too. Readers take no
// lock: the files are replaced whole and atomically, so no reader sees half a file.
// Writers of one process know of each other: a write that must not wait for another
// program (the application's main thread) still waits for a writer of its own process,
// which holds the lock only for the length of one write.
// A writer that takes that lock first removes the temporary files of both files
// (".config.json.zembdns-partial-XXXXXX", ".stats-24h.json.zembdns-partial-XXXXXX") that a
// killed writer left: under the lock none is in use. No other name is ever removed.
//
// config.json is opened without following a link and without waiting on a pipe; anything
// but a regular file there, or a file larger than maximumConfigFileSize, reads like an
// unreadable file.
//
// config.json holds WireGuard private keys, so both files, their temporary files and the
// lock file are created 0600, and the folders the store creates 0700.
class DNSConfigStore final {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // A change for update(): `config` is what config.json holds, or the defaults when
    // `stored` is false (the file missing or unreadable).
    using Change = std::function<void(ZembDNSConfig& config, bool stored)>;

    // Stored files larger than these are not read: config.json as the stored list copies
    // (a configuration holding the rules of a large imported list stays far below it), the
    // upstream report by far less (it is a few dozen bytes).
    static constexpr std::size_t maximumConfigFileSize = std::size_t{64} << 20;
    static constexpr std::size_t maximumUpstreamHealthFileSize = std::size_t{64} << 10;

    // How long a write waits for another writer's lock before it fails.
    static constexpr std::chrono::milliseconds defaultLockWait{5000};
    // The command-line tool waits longer: nothing waits on it but the person who typed it.
    static constexpr std::chrono::milliseconds commandLineLockWait{30000};
    // How one call waits for the writers' lock.
    enum class LockWait {
        store,                  // up to the store's lockWait
        noneForAnotherProgram,  // fails at once while another program holds it (lastSaveMetOtherWriter())
    };
    // A wait for the writers' lock that ends at a time of the caller's rather than the
    // store's lockWait after the call: the saves at the application's end share one, so a
    // hold makes the end wait once, not once per file. A time already past still tries once.
    using Deadline = std::chrono::steady_clock::time_point;
    // The process that holds the writers' lock, as the system's lock table (/proc/locks)
    // names it: its id and its command name (empty when that cannot be read).
    struct LockHolder {
        pid_t pid = 0;
        std::string command;
        bool operator==(const LockHolder&) const = default;
    };
    // A writer that keeps its change until it is written (the application's background
    // writer) waits for another program's hold for as long as it lasts, and takes the lock
    // within a few tens of milliseconds of its release.
    struct PatientWait {
        // Told once, when the store's lockWait has passed with the lock still held, of
        // who holds it (nothing when the system does not say).
        std::function<void(const std::optional<LockHolder>&)> stillHeld;
        // Asked between tries: true ends the wait, and the save fails as one that met
        // another program (lastSaveMetOtherWriter()).
        std::function<bool()> abandoned;
    };

    // Without a directory: "<Application Support>/Zembrakor/ZembDNS". A given directory
    // is used as it is. Creates nothing on disk.
    explicit DNSConfigStore(std::optional<std::filesystem::path> directory = std::nullopt,
                            std::chrono::milliseconds lockWait = defaultLockWait);

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    const std::filesystem::path& configURL() const { return configURL_; }
    const std::filesystem::path& statsURL() const { return statsURL_; }
    const std::filesystem::path& lockURL() const { return lockURL_; }
    std::chrono::milliseconds lockWait() const { return lockWait_; }

    // The stored configuration, migrated to the current schema (and then written back)
    // with the port rule applied; the default configuration when the file is missing or
    // does not read. An unreadable file is left as it is. The migration is written back
    // only when the lock is had as `wait` says; otherwise the next load migrates again.
    ZembDNSConfig loadConfig(LockWait wait = LockWait::store);
    // Why the last loadConfig() gave defaults for a config.json that is there but could
    // not be read ("config.json is a FIFO, not a regular file", "config.json does not read
    // as a configuration: …"), for the caller to tell the user; nothing when it read or
    // was missing.
    std::optional<std::string> lastLoadProblem() const;
    // Whether that problem was memory running out while config.json was read: no fault of
    // the file's, which a save then neither replaces nor keeps aside (it fails instead).
    bool lastLoadOutOfMemory() const;
    // The entries the last loadConfig() left out because they did not read, counted, the
    // first few named ("remoteSubscriptions[0]: …"); the rest was read. The next save keeps
    // the file as it was aside, as an unreadable one, so the entries are not lost.
    ZembDNSConfig::SkippedEntries lastLoadSkippedEntries() const;

    // Replaces config.json with `config` (the port rule applied to a copy) under the
    // writers' lock. When the file it replaces does not read, or reads only in part, that file is first kept
    // beside it as "config.json.unreadable-<UTC date and time>": a regular file as a copy,
    // anything else (a link, a pipe, a folder, a file too large to read) by renaming it, so
    // a link's target is never read; without that nothing is replaced.
    bool saveConfig(const ZembDNSConfig& config);
    // Read, change and replace under the writers' lock: `change` is applied to what is
    // stored now (migrated; the defaults when the file is missing or unreadable, which is
    // then kept aside as by saveConfig()). Answers what was written, or nothing when the
    // save failed; `change` runs only once the lock is had.
    std::optional<ZembDNSConfig> update(const Change& change, LockWait wait = LockWait::store);
    // The same, waiting as `wait` says.
    std::optional<ZembDNSConfig> update(const Change& change, const PatientWait& wait);
    std::optional<ZembDNSConfig> update(const Change& change, Deadline until);
    // Whether the last failed save of this store failed because it would not wait for the
    // other program that held the writers' lock (LockWait::noneForAnotherProgram).
    bool lastSaveMetOtherWriter() const;
    // The copy the last save of this store kept of an unreadable file, for the caller to
    // tell the user that the stored settings went back to the defaults (the store itself
    // never logs). Nothing when that save found a readable file.
    std::optional<std::filesystem::path> lastPreservedUnreadableConfig() const;
    // The older copies of unreadable files that save removed to keep keptUnreadableCopies,
    // for the caller to tell (a message may have named one).
    std::vector<std::filesystem::path> lastRemovedUnreadableCopies() const;
    // Why the last failed save of this store failed, in the system's words ("No space left
    // on device"); empty after a successful one.
    std::string lastSaveError() const;

    // The changes the application set aside at its end (DNSConfigSetAside), in
    // "config.json.unsaved". Written whole (0600) without the writers' lock, which another
    // program holds when they are set aside; only the application, one per user, writes
    // or removes the file. Nothing when there is none or it does not read (the file is
    // then left as it is); the reason of a failure is lastSaveError().
    const std::filesystem::path& setAsideURL() const { return setAsideURL_; }
    bool saveSetAside(const DNSConfigSetAside& setAside);
    // Whether saveSetAside(setAside) would be written now: its bytes go to a file without a
    // name in the folder, which vanishes with its descriptor. A read-only folder or a full
    // file system says no; nothing on disk changes. The reason of a no is lastSaveError().
    bool setAsideFits(const DNSConfigSetAside& setAside);
    std::optional<DNSConfigSetAside> loadSetAside();
    // Whether a file is there, read or not.
    bool hasSetAside() const;
    bool removeSetAside();

    // Who holds the writers' lock now; nothing when it is free, or the system does not say.
    std::optional<LockHolder> writersLockHolder() const;

    // Whether `file` is there but would load as defaults (not a regular file, not
    // readable, or not a configuration). Never blocks and never follows a link.
    static bool isUnreadableConfigFile(const std::filesystem::path& file);

    // The stored statistics pruned at `now`, or empty statistics.
    DNSStats24h loadStats24h(TimePoint now);
    // Writes the statistics as they are, unpruned; waiting for the lock until `until` when given.
    bool saveStats24h(const DNSStats24h& stats, std::optional<Deadline> until = std::nullopt);

    // The running application's report of its upstream (upstream-health.json), written
    // like the statistics; nothing when there is none, it does not read, it is larger than
    // maximumUpstreamHealthFileSize, or the process that wrote it no longer runs
    // (DNSUpstreamHealthReport::writerRuns()).
    bool saveUpstreamHealth(const DNSUpstreamHealthReport& report);
    std::optional<DNSUpstreamHealthReport> loadUpstreamHealth();
    const std::filesystem::path& upstreamHealthURL() const { return upstreamHealthURL_; }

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
    // How many of those copies a save keeps: the oldest (the settings when they were first
    // lost) and the newest; those between are removed, and said so (lastRemovedUnreadableCopies()).
    static constexpr std::size_t keptUnreadableCopies = 3;

private:
    struct StoredFile;
    class WriterLock;

    std::optional<WriterLock> acquireWriterLockLocked(LockWait wait = LockWait::store);
    // The same, with the reason of a failure in `failure`; `otherWriter` tells whether
    // another program held the lock for a call that would not wait for it, or that gave
    // up a patient wait.
    std::optional<WriterLock> acquireWriterLockLocked(std::string& failure, LockWait wait, bool& otherWriter,
                                                      const PatientWait* patient = nullptr,
                                                      std::optional<Deadline> until = std::nullopt);
    std::optional<ZembDNSConfig> updateLocked(const Change& change, LockWait wait, const PatientWait* patient,
                                              std::optional<Deadline> until = std::nullopt);
    void saveMigrationLocked(LockWait wait);
    bool writeConfigLocked(const ZembDNSConfig& config, const StoredFile& replaced);
    // The set-aside file's text; nothing (and the reason in lastSaveError()) when it has none.
    std::optional<std::string> encodedSetAsideLocked(const DNSConfigSetAside& setAside);
    // Empty, or why the write failed.
    std::string writeLocked(const std::filesystem::path& path, const std::string& contents);
    bool preserveUnreadableConfigLocked(const StoredFile& replaced);
    // The statistics and the upstream report: written whole under the writers' lock.
    bool saveSideFile(const std::filesystem::path& path, const std::function<nlohmann::json()>& encode,
                      std::optional<Deadline> until = std::nullopt);

    std::filesystem::path baseDirectory_;
    std::filesystem::path configURL_;
    std::filesystem::path statsURL_;
    std::filesystem::path upstreamHealthURL_;
    std::filesystem::path lockURL_;
    std::filesystem::path setAsideURL_;
    std::chrono::milliseconds lockWait_;
    mutable std::mutex lock_;
    // Guarded by lock_:
    std::optional<std::filesystem::path> lastPreservedCopy_;
    std::vector<std::filesystem::path> lastRemovedCopies_;
    std::optional<std::string> lastLoadProblem_;
    ZembDNSConfig::SkippedEntries lastLoadSkippedEntries_;
    bool lastLoadOutOfMemory_ = false;
    std::string lastSaveError_;
    bool lastSaveMetOtherWriter_ = false;
};
