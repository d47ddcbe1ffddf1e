#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Process-wide, so that no two publications anywhere ever share a version: a thread's
// copy is matched by version alone, whichever snapshot it came from.
std::uint64_t zembNextSnapshotVersion();

// An immutable value published whole behind an atomic shared pointer: a writer builds
// the next value aside and publishes it; readers never take a lock and never wait for a
// writer. Writers that derive the next value from the current one serialise among
// themselves (the snapshot does not).
//
// read() keeps one copy of the pointer per thread (per value type), taken again only
// after a publication, so readers on different threads share no reference count: the
// query path's reads touch no shared cache line that anyone writes. The reference it
// returns stays valid until the same thread next calls read() on any snapshot of the
// same value type; code that may read again before it is done (a callback that can start
// another query) takes load() instead. A thread's copy keeps a replaced value alive until
// that thread reads again or ends.
template <typename Value>
class ZembSnapshot {
public:
    explicit ZembSnapshot(std::shared_ptr<const Value> initial) { publish(std::move(initial)); }
    ZembSnapshot(const ZembSnapshot&) = delete;
    ZembSnapshot& operator=(const ZembSnapshot&) = delete;

    // Later reads and loads see value (or a later one).
    void publish(std::shared_ptr<const Value> value) {
        current_.store(std::move(value), std::memory_order_release);
        version_.store(zembNextSnapshotVersion(), std::memory_order_release);
    }

    // A strong reference to the current value.
    std::shared_ptr<const Value> load() const { return current_.load(std::memory_order_acquire); }

    // The current value, through this thread's copy.
    const Value& read() const {
        thread_local Copy copy;
        const std::uint64_t version = version_.load(std::memory_order_acquire);
        if (copy.version != version) {
            copy.value = load();
            copy.version = version;
        }
        return *copy.value;
    }

private:
    struct Copy {
        std::uint64_t version = 0;
        std::shared_ptr<const Value> value;
    };

    std::atomic<std::shared_ptr<const Value>> current_;
    std::atomic<std::uint64_t> version_{0};
};
