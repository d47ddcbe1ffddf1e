/*
 * Answers DNS questions over UDP from one thread that owns the traffic and the list of pending
 * replies. run sends what is due, sleeps in poll until the next reply, a datagram or the wake
 * event, and hands a datagram to answer, which queues a reply with its send time. asked_ and
 * stopping_ are shared with the test's threads under mutex_; due_ needs no lock.
 */
#include "dns-core/tests/support/SlowAuthority.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

SlowAuthority::SlowAuthority() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof bound;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        throw std::runtime_error("the slow authority cannot listen on 127.0.0.1");
    }
    port_ = ntohs(bound.sin_port);
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

SlowAuthority::~SlowAuthority() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // stopping_ is set first, so the woken thread sees it. The event's count is not read back, so
    // poll returns at once even when this write comes before it. The descriptors are closed after
    // the join because the thread uses them until then.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeEvent_, &one, sizeof one);
    thread_.join();
    ::close(socket_);
    ::close(wakeEvent_);
}

std::size_t SlowAuthority::asked(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = asked_.find(name);
    return found == asked_.end() ? 0 : found->second;
}

void SlowAuthority::run() {
    std::array<std::uint8_t, 1500> buffer;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        const auto now = std::chrono::steady_clock::now();
        int timeout = -1;
        for (auto it = due_.begin(); it != due_.end();) {
            if (it->at <= now) {
                ::sendto(socket_, it->reply.data(), it->reply.size(), 0, reinterpret_cast<const sockaddr*>(it->peer.data()),
                         static_cast<socklen_t>(it->peer.size()));
                it = due_.erase(it);
                continue;
            }
            // Rounded up, so poll does not wake before the reply is due: 1.2 ms left gives a
            // timeout of 2. With nothing queued the timeout stays -1 and poll waits for an event.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(it->at - now).count();
            timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
            ++it;
        }
        pollfd descriptors[] = {{socket_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR)
            return;
        if (descriptors[0].revents == 0)
            continue;
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t count = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (count > 0)
            answer(buffer.data(), static_cast<std::size_t>(count), &peer, peerSize);
    }
}

void SlowAuthority::answer(const std::uint8_t* query, std::size_t size, const void* peer, unsigned peerSize) {
    // 12 header bytes, an empty name's zero byte, and 2 bytes each of type and class make 17; the
    // low byte of the question count must be 1.
    if (size < 17 || query[5] != 1)
        return;
    std::string name;
    std::size_t offset = 12;
    while (offset < size && query[offset] != 0) {
        const std::size_t length = query[offset];
        if ((length & 0xC0) != 0 || offset + 1 + length > size)
            return;
        if (!name.empty())
            name += '.';
        for (std::size_t i = 0; i < length; ++i)
            name += static_cast<char>(std::tolower(query[offset + 1 + i]));
        offset += 1 + length;
    }
    // offset stands on the name's final zero byte; the type and the class follow it. For "a.b" it
    // is 16, so the question ends at 21. A name cut off at the end of the datagram fails the check
    // below, before type is read.
    const std::size_t questionEnd = offset + 5;
    if (questionEnd > size)
        return;
    const std::uint16_t type = static_cast<std::uint16_t>(query[offset + 1] << 8 | query[offset + 2]);
    {
        std::lock_guard lock(mutex_);
        ++asked_[name];
    }
    int delayMs = 0;
    // atoi stops at the first non-digit, so "w2500-a.slow.example" waits 2500 ms. A question of
    // another type for that name waits as long but gets no record.
    if (name.size() > 1 && name[0] == 'w' && std::isdigit(static_cast<unsigned char>(name[1])))
        delayMs = std::atoi(name.c_str() + 1);
    const bool withAddress = delayMs > 0 && type == 1;
    std::vector<std::uint8_t> reply(query, query + questionEnd);
    reply[2] = 0x84 | (query[2] & 0x01);  // QR, AA, RD as asked
    reply[3] = 0x00;
    reply[6] = 0;
    reply[7] = withAddress ? 1 : 0;
    // The copy ends with the question, so the authority and additional counts go to 0 even when
    // the query carried an EDNS record.
    std::fill(reply.begin() + 8, reply.begin() + 12, 0);
    if (withAddress) {
        const std::uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x01, 0x2C, 0, 4};
        reply.insert(reply.end(), std::begin(record), std::end(record));
        in_addr bytes{};
        ::inet_pton(AF_INET, address, &bytes);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&bytes);
        reply.insert(reply.end(), raw, raw + 4);
    }
    const auto* peerBytes = static_cast<const std::uint8_t*>(peer);
    due_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(reply),
                    std::vector<std::uint8_t>(peerBytes, peerBytes + peerSize)});
}
