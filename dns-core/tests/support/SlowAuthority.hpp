#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A plain DNS server on 127.0.0.1 (UDP, a free port) standing for an authoritative server
// that is slow on some names: a name whose first label is "w" and a number of
// milliseconds ("w2500-a.slow.example") is answered (A 192.0.2.77, TTL 300) that long after
// it arrived; any other question is answered at once (no records). Counts the queries
// per name, so a test can tell how often a resolver in front asked. One thread of its
// own; it ends with the object.
class SlowAuthority {
public:
    static constexpr const char* address = "192.0.2.77";

    SlowAuthority();
    ~SlowAuthority();
    SlowAuthority(const SlowAuthority&) = delete;
    SlowAuthority& operator=(const SlowAuthority&) = delete;

    std::uint16_t port() const { return port_; }
    // How often the name (lower case, no final dot) was asked.
    std::size_t asked(const std::string& name) const;

private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        std::vector<std::uint8_t> reply;
        std::vector<std::uint8_t> peer;  // sockaddr_in
    };

    void run();
    void answer(const std::uint8_t* query, std::size_t size, const void* peer, unsigned peerSize);

    int socket_ = -1;
    int wakeEvent_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<Due> due_;  // the thread's own
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> asked_;  // guarded by mutex_
    bool stopping_ = false;                      // guarded by mutex_
};
