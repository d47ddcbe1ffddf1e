/*
 * Carries a reply from a producer thread to its consumer through a queue behind one mutex. The
 * consumer sleeps on a condition variable until a delta, the end or a cancel arrives. Waiting
 * deltas are handed out before a stored error is thrown, but a cancel discards both.
 */
#include "ZembKit/core/AI/ZembAIChatStream.hpp"

#include <utility>

void ZembAIChatStreamFeed::yield(std::string delta) {
    {
        std::lock_guard lock(mutex_);
        deltas_.push_back(std::move(delta));
    }
    changed_.notify_all();
}

ZembAIChatStream::ZembAIChatStream(Producer producer) : feed_(std::make_shared<ZembAIChatStreamFeed>()) {
    // The thread holds its own share of the feed and does not touch the stream object.
    producer_ = std::thread([feed = feed_, producer = std::move(producer)] {
        std::exception_ptr error;
        // An exception that left the thread function would terminate the process.
        try {
            producer(*feed);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(feed->mutex_);
            // A stopped consumer sees a plain end, whatever the producer ran into.
            if (!feed->cancellation_->isCancelled())
                feed->error_ = error;
            // Set under the same lock as the error, so the consumer cannot see the end without its
            // error.
            feed->finished_ = true;
        }
        feed->changed_.notify_all();
    });
}

ZembAIChatStream::~ZembAIChatStream() {
    // Must precede the join, which would otherwise wait for the whole reply.
    cancel();
    if (producer_.joinable())
        producer_.join();
}

void ZembAIChatStream::cancel() {
    {
        std::lock_guard lock(feed_->mutex_);
        feed_->stopped_ = true;
    }
    feed_->cancellation_->cancel();
    feed_->changed_.notify_all();
}

std::vector<std::string> ZembAIChatStream::nextBatch(std::stop_token stop) {
    std::unique_lock lock(feed_->mutex_);
    const bool ready = feed_->changed_.wait(lock, stop, [&] {
        return !feed_->deltas_.empty() || feed_->finished_ || feed_->stopped_;
    });
    // A stop request came first. The lock is released because cancel() takes the same mutex.
    if (!ready) {
        lock.unlock();
        cancel();
        return {};
    }
    if (feed_->stopped_)
        return {};
    if (!feed_->deltas_.empty()) {
        std::vector<std::string> batch(std::make_move_iterator(feed_->deltas_.begin()),
                                       std::make_move_iterator(feed_->deltas_.end()));
        feed_->deltas_.clear();
        return batch;
    }
    if (feed_->error_) {
        // Clearing the stored error makes later calls report a plain end.
        std::exception_ptr error = std::exchange(feed_->error_, nullptr);
        std::rethrow_exception(error);
    }
    return {};
}

std::optional<std::string> ZembAIChatStream::next(std::stop_token stop) {
    std::unique_lock lock(feed_->mutex_);
    const bool ready = feed_->changed_.wait(lock, stop, [&] {
        return !feed_->deltas_.empty() || feed_->finished_ || feed_->stopped_;
    });
    if (!ready) {
        lock.unlock();
        cancel();
        return std::nullopt;
    }
    if (feed_->stopped_)
        return std::nullopt;
    if (!feed_->deltas_.empty()) {
        std::string delta = std::move(feed_->deltas_.front());
        feed_->deltas_.pop_front();
        return delta;
    }
    if (feed_->error_) {
        std::exception_ptr error = std::exchange(feed_->error_, nullptr);
        std::rethrow_exception(error);
    }
    return std::nullopt;
}
