#include "ZembDNS/ViewModel/ConfigSaveWriter.hpp"

ConfigSaveWriter::ConfigSaveWriter(std::function<bool(const ZembDNSConfig&)> write, std::filesystem::path file,
                                   std::function<void(Outcome)> finished)
    : write_(std::move(write)), file_(std::move(file)), finished_(std::move(finished)), thread_([this] { run(); }) {}

ConfigSaveWriter::~ConfigSaveWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ConfigSaveWriter::submit(ZembDNSConfig config, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        // The replaced configuration is freed on the writer thread, not the caller's.
        if (pending_)
            discarded_.push_back(std::move(*pending_));
        pending_ = std::move(config);
        pendingGeneration_ = generation;
    }
    wake_.notify_all();
}

void ConfigSaveWriter::cancelPendingAndWait() {
    std::unique_lock lock(mutex_);
    if (pending_)
        discarded_.push_back(std::move(*pending_));
    pending_.reset();
    idle_.wait(lock, [this] { return !writing_; });
}

bool ConfigSaveWriter::busy() const {
    std::lock_guard lock(mutex_);
    return writing_ || pending_.has_value();
}

bool ConfigSaveWriter::wrote(const ConfigFileFingerprint& fingerprint) const {
    std::lock_guard lock(mutex_);
    return lastWritten_ == fingerprint;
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
        outcome.written = std::move(*pending_);
        outcome.generation = pendingGeneration_;
        pending_.reset();
        writing_ = true;
        lock.unlock();
        discarded.clear();
        outcome.saved = write_(outcome.written);
        if (outcome.saved)
            outcome.fingerprint = ConfigFileFingerprint::of(file_);
        lock.lock();
        if (outcome.saved)
            lastWritten_ = outcome.fingerprint;
        writing_ = false;
        idle_.notify_all();
        lock.unlock();
        finished_(std::move(outcome));
        lock.lock();
    }
}
