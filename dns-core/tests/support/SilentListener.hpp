#pragma once

#include <cstdint>

// An upstream that takes a connection and then says nothing: a loopback listener (a free
// port) that never accepts, either with room in its queue (the kernel completes the TCP
// handshake, nobody speaks TLS) or with its queue full (connection attempts are dropped,
// as a firewall does).
class SilentListener {
public:
    explicit SilentListener(bool backlogFull);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};
