/*
 * Hands work to the main thread through the installed poster or, when there is none, through the
 * queue of the shared ZembRunLoop. Work queued there waits until a thread calls run(), runUntil()
 * or runPending(). One mutex guards the poster, and each loop has another for its queue and stop
 * flag; neither is held while work or a poster runs.
 */
#include "ZembKit/core/Platform/ZembMainThread.hpp"

#include <algorithm>
#include <thread>

namespace {

std::mutex posterMutex;
ZembMainThread::Poster& installedPoster() {
    static ZembMainThread::Poster poster;
    return poster;
}

// Static initialisation runs on the thread that will run main().
const std::thread::id mainThreadId = std::this_thread::get_id();

}  // namespace

namespace ZembMainThread {

void installPoster(Poster poster) {
    std::lock_guard lock(posterMutex);
    installedPoster() = std::move(poster);
}

void post(Work work) {
    Poster poster;
    {
        std::lock_guard lock(posterMutex);
        // Copied out so that the poster runs unlocked and may itself post or install another.
        poster = installedPoster();
    }
    if (poster) {
        poster(std::move(work));
    } else {
        ZembRunLoop::main().post(std::move(work));
    }
}

bool isMainThread() {
    return std::this_thread::get_id() == mainThreadId;
}

}  // namespace ZembMainThread

ZembRunLoop& ZembRunLoop::main() {
    static ZembRunLoop loop;
    return loop;
}

void ZembRunLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void ZembRunLoop::run() {
    std::unique_lock lock(mutex_);
    // Forgets a stop() made before run() started, so stop() has to come after this point.
    stopped_ = false;
    for (;;) {
        wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        // Tested before the queue is read, so work still queued at a stop stays there for a later
        // run.
        if (stopped_)
            return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

void ZembRunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

bool ZembRunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // Short slices, so that a condition changed by another thread is noticed too.
        std::unique_lock lock(mutex_);
        // With 2 ms left the slice is 2 ms, not 5, so the wait does not aim past the deadline.
        auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        wake_.wait_until(lock, slice, [this] { return !queue_.empty(); });
    }
}

std::size_t ZembRunLoop::runPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Work posted by this batch lands in the emptied queue and waits for the next call, so
        // work that posts itself again cannot keep this call going.
        batch.swap(queue_);
    }
    for (auto& work : batch)
        work();
    return batch.size();
}
