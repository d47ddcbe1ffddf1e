#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZembDNS/ViewModel/ConfigSaveWriter.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

// The view model's configuration on disk: config.json as the application shares it with
// zembdns-cli. Every save is one read, change and replace under the writers' lock: when
// the file is as this program last read or wrote it, the settings in memory go; when
// another program replaced it, the changes not yet written apply to that program's
// version, so neither loses a change. Keystroke saves go through the background writer,
// which replaces only a version of ours and otherwise hands the merge back.
//
// The main thread never waits for another program's hold on the writers' lock (a
// `zembdns-cli` write stopped with Ctrl+Z): its loads and saves only try, and a save that
// meets such a hold is left to the background writer, which has a store of its own, so no
// wait of the writer holds a mutex the main thread takes. The writer waits for as long as
// the hold lasts and writes as soon as it ends: a change is kept until it is written.
//
// Main thread only; the writer's `finished` and `held` run on its own thread and must post.
class VEZIzarevConfigPersistence {
public:
    using Mutation = std::function<void(ZembDNSConfig&)>;
    // Told when a background write has waited the store's lockWait for another program,
    // and goes on waiting: who holds the lock, when the system says.
    using Held = std::function<void(std::optional<DNSConfigStore::LockHolder>)>;

    VEZIzarevConfigPersistence(DNSConfigStore& store, std::function<void(ConfigSaveWriter::Outcome)> finished,
                               Held held = {});
    ~VEZIzarevConfigPersistence();
    VEZIzarevConfigPersistence(const VEZIzarevConfigPersistence&) = delete;
    VEZIzarevConfigPersistence& operator=(const VEZIzarevConfigPersistence&) = delete;

    // The stored configuration (loadConfig's rules), taken as the version of ours; a
    // migration is written back only when no other program holds the lock.
    ZembDNSConfig load();
    // The stored configuration with the keystrokes not yet written on top.
    ZembDNSConfig reload();

    // A new save generation: each change has one, so a background write's outcome can
    // tell whether a later change superseded it.
    std::uint64_t nextGeneration() { return ++generation_; }

    enum class Written {
        yes,
        failed,
        otherWriter,  // another program holds the lock, and `wait` said not to wait for it
    };
    // Writes `current` with `newest` applied (or the unwritten changes and `newest` on
    // another program's version) and answers whether it was written. When it was not,
    // `current` is updated all the same: `newest` ran exactly once, on whichever version
    // the store read, or on `current` when the lock was not had.
    Written write(ZembDNSConfig& current, const Mutation* newest, DNSConfigStore::LockWait wait);
    // The same, waiting for another program's hold until `until` (the program's end).
    Written write(ZembDNSConfig& current, DNSConfigStore::Deadline until);
    // Whether `current` holds changes not yet written.
    bool hasUnwrittenChanges(const ZembDNSConfig& current) const;
    // Whether they are more than the program's own record (a list's last download, which
    // the next refresh writes again): a change of the user's, to wait for, ask about or keep.
    bool hasUnwrittenSettings(const ZembDNSConfig& current) const;
    // config.json as this program last read or wrote it; null before the first load.
    const ConfigSaveWriter::Snapshot& persisted() const { return persisted_; }

    // For keystrokes, and saves that met another program's hold: `mutation` (already
    // applied to `current`; none when it is already kept) is kept until written, so it
    // must own what it captures; the writer writes `current`.
    void writeLater(const ZembDNSConfig& current, Mutation mutation);
    // Drops the waiting background write, and the running one leaves the file to the save
    // that follows unless it already holds the lock. Never waits.
    void cancelPendingWrite();
    bool isWritingInBackground() const;

    enum class Outcome {
        superseded,  // a later change reports for itself
        written,     // the newest change is on disk
        retry,       // the newest change failed or met another program's version: write() it now
    };
    Outcome finishBackgroundWrite(const ConfigSaveWriter::Outcome& outcome);

private:
    bool isOwnVersion(const ZembDNSConfig& onDisk) const;
    using Update = std::function<std::optional<ZembDNSConfig>(const DNSConfigStore::Change&)>;
    Written write(ZembDNSConfig& current, const Mutation* newest, const Update& update);

    struct UnwrittenChange {
        std::uint64_t generation = 0;
        Mutation mutation;
    };

    DNSConfigStore& store_;
    // The writer's: a write waiting for the lock holds its store's mutex.
    std::shared_ptr<DNSConfigStore> writerStore_;
    std::function<void(ConfigSaveWriter::Outcome)> finished_;
    Held held_;
    std::uint64_t generation_ = 0;
    // config.json as this program last read or wrote it, and the generation it holds.
    ConfigSaveWriter::Snapshot persisted_;
    std::uint64_t persistedGeneration_ = 0;
    std::vector<UnwrittenChange> unwritten_;
    // Made on first use; last, so it finishes its writes while the rest still exists.
    std::unique_ptr<ConfigSaveWriter> writer_;
};
