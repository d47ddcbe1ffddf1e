/*
 * Keeps the settings in memory and config.json in step along two paths: direct writes through
 * store_ on the calling thread, and background writes through writer_. Both compare the file with
 * known versions before replacing it. persisted_ holds the last known file content, and unwritten_
 * the changes to replay on a version from elsewhere. Generations tie the paths together: a change
 * gets its number first, writeLater() keeps it under that number, and finishBackgroundWrite() must
 * be given the outcomes so that written changes are dropped.
 */
#include "ZembDNS/ViewModel/VEZIzarevConfigPersistence.hpp"

#include <algorithm>

#include "dns-core/config/DNSConfigMerge.hpp"

VEZIzarevConfigPersistence::VEZIzarevConfigPersistence(DNSConfigStore& store,
                                                       std::function<void(ConfigSaveWriter::Outcome)> finished,
                                                       Held held)
    : store_(store), finished_(std::move(finished)), held_(std::move(held)) {}

VEZIzarevConfigPersistence::~VEZIzarevConfigPersistence() = default;

ZembDNSConfig VEZIzarevConfigPersistence::load() {
    ZembDNSConfig loaded = store_.loadConfig(DNSConfigStore::LockWait::noneForAnotherProgram);
    persisted_ = std::make_shared<const ZembDNSConfig>(loaded);
    return loaded;
}

ZembDNSConfig VEZIzarevConfigPersistence::reload() {
    ZembDNSConfig loaded = load();
    // Replayed in the order they were made, so a later change to the same setting wins. They stay
    // in unwritten_, and persisted_ stays the bare file, so they still count as unwritten.
    for (const UnwrittenChange& change : unwritten_)
        change.mutation(loaded);
    return loaded;
}

bool VEZIzarevConfigPersistence::isOwnVersion(const ZembDNSConfig& onDisk) const {
    if (persisted_ && onDisk == *persisted_)
        return true;
    // The writer may have finished a write whose outcome has not reached finishBackgroundWrite()
    // yet; persisted_ is then one version behind, and without this check our own file would look
    // like another program's.
    const ConfigSaveWriter::Snapshot written = writer_ ? writer_->lastWritten() : nullptr;
    return written && onDisk == *written;
}

VEZIzarevConfigPersistence::Written VEZIzarevConfigPersistence::write(ZembDNSConfig& current,
                                                                      const Mutation* newest,
                                                                      DNSConfigStore::LockWait wait) {
    return write(current, newest, [&](const DNSConfigStore::Change& change) { return store_.update(change, wait); });
}

VEZIzarevConfigPersistence::Written VEZIzarevConfigPersistence::write(ZembDNSConfig& current,
                                                                      DNSConfigStore::Deadline until) {
    return write(current, nullptr, [&](const DNSConfigStore::Change& change) { return store_.update(change, until); });
}

VEZIzarevConfigPersistence::Written VEZIzarevConfigPersistence::write(ZembDNSConfig& current,
                                                                      const Mutation* newest, const Update& update) {
    // Stays empty when the store never runs the callback, which is how the failure branch below
    // knows whether `newest` has been applied.
    std::optional<ZembDNSConfig> changed;
    const std::optional<ZembDNSConfig> written = update(
        [&](ZembDNSConfig& onDisk, bool stored) {
            if (!stored || isOwnVersion(onDisk)) {
                // As we left it, or missing or unreadable (defaults are not the user's settings).
                onDisk = current;
            } else {
                for (const UnwrittenChange& change : unwritten_)
                    change.mutation(onDisk);
            }
            // Needed after either branch: neither has applied `newest` yet.
            if (newest)
                (*newest)(onDisk);
            changed = onDisk;
        });
    // On failure the attempted version still goes into memory, and persisted_ and unwritten_ are
    // left alone, so a later save can try again.
    if (!written) {
        if (changed)
            current = std::move(*changed);
        else if (newest)
            (*newest)(current);
        return store_.lastSaveMetOtherWriter() ? Written::otherWriter : Written::failed;
    }
    // Memory takes over what was written, including settings merged from another program's
    // version.
    current = *written;
    persisted_ = std::make_shared<const ZembDNSConfig>(*written);
    // Keeps a late background outcome from moving persisted_ back: after a direct write at
    // generation 7, an outcome of generation 5 fails the test in finishBackgroundWrite().
    persistedGeneration_ = generation_;
    unwritten_.clear();
    return Written::yes;
}

bool VEZIzarevConfigPersistence::hasUnwrittenChanges(const ZembDNSConfig& current) const {
    // Kept changes count even if `current` equals the file, and before the first load everything
    // counts as unwritten.
    return !unwritten_.empty() || !persisted_ || *persisted_ != current;
}

bool VEZIzarevConfigPersistence::hasUnwrittenSettings(const ZembDNSConfig& current) const {
    return !persisted_ || DNSConfigMerge::changesSettings(*persisted_, current);
}

void VEZIzarevConfigPersistence::writeLater(const ZembDNSConfig& current, Mutation mutation) {
    // Filed under the current generation, so nextGeneration() must be called for the change first.
    // Under a reused number, the outcome of an earlier write could drop it from unwritten_ before
    // it is on disk.
    if (mutation)
        unwritten_.push_back({generation_, std::move(mutation)});
    if (!writer_) {
        writerStore_ = std::make_shared<DNSConfigStore>(store_.baseDirectory(), store_.lockWait());
        // The function runs on the writer thread, so it captures the store and `held` by value and
        // touches no member of this object.
        writer_ = std::make_unique<ConfigSaveWriter>(
            [store = writerStore_, held = held_](const ZembDNSConfig& config,
                                                 const std::function<bool(const ZembDNSConfig&)>& ours,
                                                 const std::function<bool()>& abandoned) {
                bool otherWriter = false;
                const DNSConfigStore::PatientWait wait{
                    .stillHeld =
                        [&](const std::optional<DNSConfigStore::LockHolder>& holder) {
                            // `held` is empty by default, and calling an empty std::function
                            // throws.
                            if (held)
                                held(holder);
                        },
                    .abandoned = abandoned};
                const bool saved = store
                                       ->update(
                                           [&](ZembDNSConfig& onDisk, bool stored) {
                                               // The update still succeeds when the file is left
                                               // alone, so this flag is what keeps the result from
                                               // being reported as saved.
                                               if (stored && !ours(onDisk))
                                                   otherWriter = true;  // left as it is, for the main thread
                                               else
                                                   onDisk = config;
                                           },
                                           wait)
                                       .has_value();
                ConfigSaveWriter::Report report;
                // A wait given up (a newer save, or the end) leaves the file to whoever follows.
                if (!saved && store->lastSaveMetOtherWriter())
                    report.result = ConfigSaveWriter::Result::otherWriter;
                else if (!saved)
                    report.result = ConfigSaveWriter::Result::failed;
                else
                    report.result =
                        otherWriter ? ConfigSaveWriter::Result::otherWriter : ConfigSaveWriter::Result::saved;
                if (saved && !otherWriter) {
                    report.preservedCopy = store->lastPreservedUnreadableConfig();
                    if (report.preservedCopy) {
                        report.skippedEntries = store->lastLoadSkippedEntries();
                        report.removedCopies = store->lastRemovedUnreadableCopies();
                    }
                }
                return report;
            },
            finished_);
    }
    // persisted_ covers versions the main thread read or wrote, the writer's lastWritten() its
    // own. If B and then C are submitted over file A, both carry base A; once B is written, C is
    // accepted because the file equals lastWritten().
    writer_->submit(current, generation_, persisted_);
}

void VEZIzarevConfigPersistence::cancelPendingWrite() {
    if (writer_)
        writer_->cancelPending();
}

bool VEZIzarevConfigPersistence::isWritingInBackground() const {
    return writer_ && writer_->busy();
}

VEZIzarevConfigPersistence::Outcome VEZIzarevConfigPersistence::finishBackgroundWrite(
    const ConfigSaveWriter::Outcome& outcome) {
    // Only a newer generation may advance persisted_; an outcome that arrives after a direct write
    // is ignored here.
    if (outcome.result == ConfigSaveWriter::Result::saved && outcome.generation > persistedGeneration_) {
        persisted_ = outcome.written;
        persistedGeneration_ = outcome.generation;
        // An outcome of generation 5 drops changes 4 and 5 and keeps 6, which that write did not
        // contain.
        std::erase_if(unwritten_,
                      [&](const UnwrittenChange& change) { return change.generation <= outcome.generation; });
    }
    // Checked after the bookkeeping above, so a superseded write that succeeded still updates
    // persisted_ and unwritten_.
    if (outcome.generation != generation_)
        return Outcome::superseded;
    return outcome.result == ConfigSaveWriter::Result::saved ? Outcome::written : Outcome::retry;
}
