#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

// The DoH servers known to speak HTTP/1.1, by origin key (DNSOverHTTPSTarget::key), shared
// by the shards. Such a server takes one request a connection, so its requests spread over
// the shards by their connection caps (a burst left to one shard would meet that shard's
// few connections), and a shard meeting the server for the first time counts each
// connection in its setup as room for one request from the start. Any thread.
class DNSOverHTTPSProtocolBook {
public:
    // Cheap, and false at once while no server is known to speak HTTP/1.1.
    bool speaksHTTP1(const std::string& key) const;
    bool anyHTTP1() const { return count_.load(std::memory_order_relaxed) != 0; }
    // What a setup to the server showed.
    void learn(const std::string& key, bool http1);

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> http1_;  // guarded by mutex_
    std::atomic<std::size_t> count_{0};
};
