/*
 * Counts the open scopes of each thread, so that an owner can wait until no thread is inside a
 * handler call.
 */
#include "dns-core/forwarder/DNSQueryHandlerCalls.hpp"

#include <utility>

DNSQueryHandlerCalls::Scope::Scope(DNSQueryHandlerCalls& calls, std::shared_ptr<DNSQueryHandler> handler)
    : calls_(calls), handler_(std::move(handler)) {}

DNSQueryHandlerCalls::Scope::~Scope() {
    // The reference goes first: once the owner sees this scope left, it holds the last one.
    handler_.reset();
    calls_.leave();
}

DNSQueryHandlerCalls::Scope DNSQueryHandlerCalls::enter(const std::weak_ptr<DNSQueryHandler>& handler) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the weak reference is locked, so a waiter never finds the map empty while
        // this thread holds the handler.
        ++inside_[std::this_thread::get_id()];
    }
    return Scope(*this, handler.lock());
}

void DNSQueryHandlerCalls::leave() {
    {
        std::lock_guard lock(mutex_);
        const auto found = inside_.find(std::this_thread::get_id());
        // Scopes can nest: a count of 2 drops to 1 and the entry stays.
        if (found != inside_.end() && --found->second == 0)
            inside_.erase(found);
    }
    left_.notify_all();
}

void DNSQueryHandlerCalls::waitForCallsToEnd() {
    std::unique_lock lock(mutex_);
    if (inside_.count(std::this_thread::get_id()) != 0)
        return;
    left_.wait(lock, [this] { return inside_.empty(); });
}
