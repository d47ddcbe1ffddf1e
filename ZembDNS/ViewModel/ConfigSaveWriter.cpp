#include "ZembDNS/ViewModel/ConfigSaveWriter.hpp"

ConfigSaveWriter::ConfigSaveWriter(Write write, std::function<void(Outcome)> finished)
    : write_(std::move(write)), finished_(std::move(finished)), thread_([this] { run(); }) {}

ConfigSaveWriter::~ConfigSaveWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ConfigSaveWriter::submit(ZembDNSConfig config, std::uint64_t generation, Snapshot base) {
    {
        std::lock_guard lock(mutex_);
        // The replaced configuration is freed on the writer thread, not the caller's.
        if (pending_)
            discarded_.push_back(std::move(*pending_));
        pending_ = std::move(config);
        pendingGeneration_ = generation;
        pendingBase_ = std::move(base);
    }
    wake_.notify_all();
}

void ConfigSaveWriter::cancelPending() {
    std::lock_guard lock(mutex_);
    if (pending_)
        discarded_.push_back(std::move(*pending_));
    pending_.reset();
    if (writing_)
        cancelled_ = true;
}

bool ConfigSaveWriter::busy() const {
    std::lock_guard lock(mutex_);
    return writing_ || pending_.has_value();
}

ConfigSaveWriter::Snapshot ConfigSaveWriter::lastWritten() const {
    std::lock_guard lock(mutex_);
    return lastWritten_;
}

void ConfigSaveWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        std::vector<ZembDNSConfig> discarded = std::move(discarded_);
        discarded_.clear();
        if (!pending_)
            return;  // stopping with nothing left to write
        Outcome outcome;
        outcome.written = std::make_shared<const ZembDNSConfig>(std::move(*pending_));
        outcome.generation = pendingGeneration_;
        const Snapshot base = std::move(pendingBase_);
        const Snapshot previous = lastWritten_;
        pending_.reset();
        writing_ = true;
        cancelled_ = false;
        lock.unlock();
        discarded.clear();
        static_cast<Report&>(outcome) = write_(
            *outcome.written,
            [&](const ZembDNSConfig& onDisk) {
                if (cancelled_)
                    return false;  // a newer save writes for itself
                return (base && onDisk == *base) || (previous && onDisk == *previous);
            },
            [this] { return cancelled_ || stopping_; });
        lock.lock();
        if (outcome.result == Result::saved)
            lastWritten_ = outcome.written;
        lock.unlock();
        // Handed on before the writer counts as idle: whoever sees it idle finds the outcome
        // (a merge still to make, say) already on its way to the main thread.
        finished_(std::move(outcome));
        lock.lock();
        writing_ = false;
    }
}
