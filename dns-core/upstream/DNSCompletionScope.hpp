#pragma once

#include <cstddef>
#include <vector>

// Work that code running in a completion leaves for the end of the event that ran it, on
// the same thread. The DoH shard opens a scope around each event it handles (after its
// turn is let go the work runs), and the DoT transport around each read of a connection, so the forwarder's UDP listener can send every reply
// that one read of the upstream completed with one system call, and without waking a
// thread of its own.
class DNSCompletionScope {
public:
    using Work = void (*)(void* context);

    // Opens the calling thread's scope, unless one is open already (then this one is
    // only a part of it).
    DNSCompletionScope();
    // The outermost scope runs what was left, in order, once.
    ~DNSCompletionScope();
    DNSCompletionScope(const DNSCompletionScope&) = delete;
    DNSCompletionScope& operator=(const DNSCompletionScope&) = delete;

    // Runs work(context) when the calling thread's open scope ends; false when no scope is
    // open (the caller then does the work itself).
    static bool defer(Work work, void* context);

private:
    struct Deferred {
        Work work;
        void* context;
    };
    static thread_local DNSCompletionScope* open_;
    // The open scope's work; kept between scopes, so an event costs no allocation.
    static thread_local std::vector<Deferred> deferred_;
};
