/*
 * Passes statistics to one writer thread through a single slot, pending_. submit() fills the slot
 * and signals wake_, run() empties it and writes with the mutex released, and idle_ tells flush()
 * that nothing waits or runs.
 */
#include "ZembDNS/ViewModel/StatsSaveWriter.hpp"

StatsSaveWriter::StatsSaveWriter(Write write) : write_(std::move(write)), thread_([this] { run(); }) {}

StatsSaveWriter::~StatsSaveWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StatsSaveWriter::submit(DNSStats24h stats) {
    std::optional<DNSStats24h> replaced;  // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        replaced = std::move(pending_);
        pending_ = std::move(stats);
    }
    wake_.notify_all();
}

void StatsSaveWriter::flush(std::optional<Deadline> until) {
    std::unique_lock lock(mutex_);
    // The deadline stays for later writes too, but a write already running keeps the one it
    // started with.
    if (until)
        until_ = until;
    idle_.wait(lock, [this] { return !writing_ && !pending_; });
}

bool StatsSaveWriter::lastWriteFailed() const {
    std::lock_guard lock(mutex_);
    return lastFailed_;
}

bool StatsSaveWriter::busy() const {
    std::lock_guard lock(mutex_);
    return writing_ || pending_.has_value();
}

void StatsSaveWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        // Tests pending_ and not stopping_, so statistics still waiting when the destructor runs
        // are written before the thread ends.
        if (!pending_)
            return;  // stopping with nothing left to write
        const DNSStats24h stats = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        const std::optional<Deadline> until = until_;
        lock.unlock();
        // A failed write is not retried: the next statistics handed in are written in full.
        const bool written = write_(stats, until);
        lock.lock();
        lastFailed_ = !written;
        writing_ = false;
        idle_.notify_all();
    }
}
