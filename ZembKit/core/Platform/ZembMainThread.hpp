#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The one way to run work on the main thread. The Qt application installs a poster
// over its event loop; the command-line tool and the tests run ZembRunLoop::main().
namespace ZembMainThread {

using Work = std::function<void()>;
using Poster = std::function<void(Work)>;

void installPoster(Poster poster);
void post(Work work);
// The thread that started the program (the one that ran static initialisation).
bool isMainThread();

}  // namespace ZembMainThread

// A minimal run loop: a queue of work run in order on the thread that runs it.
class ZembRunLoop {
public:
    static ZembRunLoop& main();

    void post(std::function<void()> work);
    // Runs work until stop() is called.
    void run();
    void stop();
    // Runs work until the predicate holds or the timeout passes; returns the predicate.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs what is queued now, without waiting; returns how many ran.
    std::size_t runPending();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopped_ = false;
};
