#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "dns-core/forwarder/DNSQueryHandler.hpp"

// The calls into a handler that listener threads have in progress, each holding the
// handler strongly meanwhile. Its owner waits here after stopping the listeners, so that
// a listener thread never holds the last reference: the handler (the forwarder, and the
// resolver it may own with its TLS and HTTP state) is then released on the owner's
// thread, which the process waits for, not on a listener thread that nobody joins once
// a callback stopped the forwarder from it.
class DNSQueryHandlerCalls {
public:
    // The handler held for one call or one batch of calls; empty when it is gone.
    class Scope {
    public:
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        DNSQueryHandler* handler() const { return handler_.get(); }

    private:
        friend class DNSQueryHandlerCalls;
        Scope(DNSQueryHandlerCalls& calls, std::shared_ptr<DNSQueryHandler> handler);

        DNSQueryHandlerCalls& calls_;
        std::shared_ptr<DNSQueryHandler> handler_;
    };

    // Keep the calls object alive for the scope's life (the listener holds it).
    Scope enter(const std::weak_ptr<DNSQueryHandler>& handler);

    // From a thread inside no scope: returns once every scope is left. From inside one (a
    // callback that stops the forwarder): returns at once, as waiting there could wait
    // for another thread doing the same; the owner's next stop waits for it instead.
    void waitForCallsToEnd();

private:
    void leave();

    std::mutex mutex_;
    std::condition_variable left_;
    std::unordered_map<std::thread::id, std::size_t> inside_;  // guarded by mutex_
};
