/*
 * Buffers entries between threads under one mutex: add() fills the pending batch and take() swaps
 * it out whole. Until detach(), the first add() after a take() returns true and the later ones
 * return false, so one take is scheduled per batch.
 */
#include "ZembDNS/ViewModel/VEZIzarevQueryIntake.hpp"

#include <iterator>

// Only the newest maxRecentLogs entries are ever listed; keep a margin above that.
static_assert(VEZIzarevQueryIntake::maxHeldEntries > 1000);

bool VEZIzarevQueryIntake::add(DNSQueryLogEntry&& entry) {
    std::lock_guard lock(mutex_);
    if (detached_)
        return false;
    // At 4096 held entries the older 2048 shrink to counts, or vanish if they are Self-Test
    // probes.
    if (pending_.entries.size() >= maxHeldEntries) {
        // Keep the newer half whole; the older half only counts.
        auto& entries = pending_.entries;
        const auto keepFrom = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
        for (auto it = entries.begin(); it != keepFrom; ++it) {
            if (it->clientAddress != selfTestClientAddress)
                pending_.counted.push_back({it->action, std::move(it->domain), it->timestamp});
        }
        entries.erase(entries.begin(), keepFrom);
    }
    pending_.entries.push_back(std::move(entry));
    const bool schedule = !scheduled_;
    scheduled_ = true;
    return schedule;
}

VEZIzarevQueryIntake::Batch VEZIzarevQueryIntake::take() {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock as the swap, so the next entry asks for a new take.
    scheduled_ = false;
    Batch batch;
    std::swap(batch, pending_);
    return batch;
}

void VEZIzarevQueryIntake::detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
    pending_ = {};
}
