#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Net/ZembCancellation.hpp"

// The producer's side of a streamed reply: it hands over deltas and watches the
// cancellation, which fires when the consumer stops or drops the stream.
class ZembAIChatStreamFeed {
public:
    void yield(std::string delta);
    const std::shared_ptr<ZembCancellation>& cancellation() const { return cancellation_; }
    bool isCancelled() const { return cancellation_->isCancelled(); }

private:
    friend class ZembAIChatStream;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::string> deltas_;  // unbounded: each delta is held until it is taken
    bool finished_ = false;
    bool stopped_ = false;  // the consumer cancelled
    std::exception_ptr error_;
    std::shared_ptr<ZembCancellation> cancellation_ = std::make_shared<ZembCancellation>();
};

// The reply of one chat completion, piece by piece, as a small pull object. One producer
// thread per stream; next() blocks its caller (a worker, never a UI thread) until a delta,
// the end or an error. cancel(), a stop request or dropping the stream stops the producer
// before it handles its next line; the stream then ends without an error. Dropping it
// waits for the producer thread, so nothing of it is left running.
class ZembAIChatStream {
public:
    using Producer = std::function<void(ZembAIChatStreamFeed& feed)>;

    // Runs the producer on a thread of its own: its return ends the stream normally, an
    // exception ends it with that error (or normally, once cancelled).
    explicit ZembAIChatStream(Producer producer);
    ~ZembAIChatStream();
    ZembAIChatStream(const ZembAIChatStream&) = delete;
    ZembAIChatStream& operator=(const ZembAIChatStream&) = delete;

    // The next delta; nothing at the end. Throws the error the stream ended with, once.
    std::optional<std::string> next(std::stop_token stop = {});
    // Every delta waiting now, or the next one to come; empty at the end. Throws like next().
    std::vector<std::string> nextBatch(std::stop_token stop = {});
    void cancel();

private:
    std::shared_ptr<ZembAIChatStreamFeed> feed_;
    std::thread producer_;
};
