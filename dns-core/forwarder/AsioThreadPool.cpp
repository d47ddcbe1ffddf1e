/*
 * Runs one asio context on a fixed set of threads, at least one, and settles which thread shuts it
 * down. The destructor stops the context, joins the threads and then shuts it down itself. When it
 * runs on a pool thread, which cannot join itself, that thread is detached and does the shutdown
 * after leaving run().
 */
#include "dns-core/forwarder/AsioThreadPool.hpp"

#include <exception>

AsioThreadPool::AsioThreadPool(std::size_t threadCount)
    : context_(std::make_shared<Context>()), workGuard_(asio::make_work_guard(*context_)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threadCount, 1); ++i) {
        // Each thread shares ownership of the context, so a detached one can still use it once the
        // pool is gone.
        threads_.emplace_back([context = context_] {
            while (true) {
                try {
                    context->run();
                    break;
                } catch (const std::exception&) {
                    // A handler that throws loses its own work only.
                }
            }
            if (context->shutdownWhenLeft_.exchange(false)) {
                context->shutdown();
                context->finishShutdown();
            }
        });
    }
}

AsioThreadPool::~AsioThreadPool() {
    {
        std::lock_guard lock(context_->mutex_);
        context_->closed_ = true;
    }
    workGuard_.reset();
    context_->stop();
    bool calledFromPool = false;
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
            calledFromPool = true;
        } else {
            thread.join();
        }
    }
    if (calledFromPool) {
        context_->shutdownWhenLeft_ = true;
    } else {
        // Pending handlers go now, releasing the connections they hold.
        context_->shutdown();
        context_->finishShutdown();
    }
}

void AsioThreadPool::Context::releaseAfterShutdown(std::shared_ptr<const void> object) {
    std::unique_lock lock(mutex_);
    if (!shutDown_) {
        keptUntilShutdown_.push_back(std::move(object));
        return;
    }
    lock.unlock();
    object.reset();  // its destructor may take this lock again
}

void AsioThreadPool::Context::finishShutdown() {
    // Declared outside the lock's scope, so the objects are destroyed after its release: their
    // destructors may call releaseAfterShutdown.
    std::vector<std::shared_ptr<const void>> kept;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        kept.swap(keptUntilShutdown_);
    }
}
