#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// An io_context run by a fixed set of threads for as long as its owner keeps the pool.
//
// Objects that live outside the context's handlers for a while (a connection waiting
// for its reply on another thread) keep the context alive through a shared pointer and
// come back into it only through postIfOpen(), so nothing is queued on a context whose
// threads are gone and nothing outlives the services it was made on.
class AsioThreadPool {
public:
    class Context : public asio::io_context {
    public:
        // Runs work on the pool unless the pool is gone; false when it was not queued.
        template <typename Work>
        bool postIfOpen(Work&& work) {
            std::lock_guard lock(mutex_);
            if (closed_)
                return false;
            asio::post(*this, std::forward<Work>(work));
            return true;
        }

        // For work postIfOpen() refused: lets go of an object holding this context's
        // sockets or timers only once the pool has shut down. Until then the pool's threads
        // and its shutdown may still walk those sockets, and closing one on another thread
        // meanwhile corrupts the reactor's descriptor table.
        void releaseAfterShutdown(std::shared_ptr<const void> object);

    private:
        friend class AsioThreadPool;

        // Called once the shutdown is over: what was kept goes now.
        void finishShutdown();

        std::mutex mutex_;
        bool closed_ = false;                        // guarded by mutex_
        bool shutDown_ = false;                      // guarded by mutex_
        std::vector<std::shared_ptr<const void>> keptUntilShutdown_;  // guarded by mutex_
        std::atomic<bool> shutdownWhenLeft_{false};  // set when the pool went from one of its own threads
    };

    explicit AsioThreadPool(std::size_t threadCount);
    // Stops the context and waits for its threads, then destroys every pending handler.
    // When that happens on one of the pool's own threads, that thread finishes the job
    // once its current handler returns.
    ~AsioThreadPool();
    AsioThreadPool(const AsioThreadPool&) = delete;
    AsioThreadPool& operator=(const AsioThreadPool&) = delete;

    const std::shared_ptr<Context>& context() const { return context_; }

private:
    std::shared_ptr<Context> context_;
    asio::executor_work_guard<asio::io_context::executor_type> workGuard_;
    std::vector<std::thread> threads_;
};
