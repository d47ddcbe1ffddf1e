/*
 * Binds a loopback TCP socket to a port the kernel picks and leaves its queue unserved; when
 * asked, one connection of its own fills that queue.
 */
#include "dns-core/tests/support/SilentListener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

SilentListener::SilentListener(bool backlogFull) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 asks for a free port; getsockname then writes the chosen one into address,
    // which the filler's connect uses as well.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, backlogFull ? 0 : 128) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // A queue of length 0 holds one connection; with that one in it, every further SYN
    // is dropped.
    if (backlogFull) {
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes this handshake without an accept, so the blocking connect returns.
        // filler_ stays open until the destructor to keep the place taken.
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (filler_ >= 0)
                ::close(filler_);
            ::close(socket_);
            throw std::runtime_error("cannot fill the listener's queue");
        }
    }
}

SilentListener::~SilentListener() {
    if (filler_ >= 0)
        ::close(filler_);
    ::close(socket_);
}
