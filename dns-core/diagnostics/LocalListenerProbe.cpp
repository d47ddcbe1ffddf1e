/*
 * Sends one small DNS query to a loopback port over UDP and over TCP and sorts what happens into
 * answering, refused, silent or failed. Each probe builds its query with a random ID, sends it on
 * its own socket and waits against a fixed deadline, so that interruptions and partial reads do
 * not extend the wait. A reply counts when it carries the same ID and the response bit. The
 * combined probe runs TCP on a second thread while UDP runs on the caller's.
 */
#include "dns-core/diagnostics/LocalListenerProbe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

#include "ZembKit/core/Platform/ZembFileDescriptor.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using Result = LocalListenerProbe::Result;
using Outcome = Result::Outcome;
using Clock = std::chrono::steady_clock;

// Takes the error as a value, since a later system call could change errno.
Result failedWith(Outcome outcome, int error) {
    return {outcome, std::strerror(error)};
}

Result silentAfter(std::chrono::milliseconds timeout) {
    const double seconds = static_cast<double>(timeout.count()) / 1000.0;
    return {Outcome::silent,
            "no reply within " + ZembNumberFormat::fixed(seconds, timeout.count() % 1000 ? 1 : 0) + " s"};
}

// A reply to the query with `id`: QR set, the same ID.
bool answersQuery(const std::uint8_t* reply, std::size_t size, std::uint16_t id) {
    // A DNS header has 12 bytes; anything shorter is no message, and the check keeps the reads
    // below in range.
    if (size < 12)
        return false;
    // The ID is in network order: bytes 0x12 0x34 make 0x1234.
    const std::uint16_t replyID = static_cast<std::uint16_t>((reply[0] << 8) | reply[1]);
    return replyID == id && (reply[2] & 0x80) != 0;
}

// Throws when the query cannot be built; both probes catch that and report it as failed.
std::vector<std::uint8_t> probeQuery(std::uint16_t id) {
    return DNSWireCodec::buildQuery(id, LocalDNSProxyServer::listenerProbeName,
                                    static_cast<DNSRecordType::Value>(LocalDNSProxyServer::listenerProbeType), 1,
                                    true, false);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits for `events` on `fd` until `deadline`: 1 ready, 0 the time is up, -1 with errno.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give poll a zero timeout
        // and spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        // A signal cut the wait short: the time left is worked out anew, so signals cannot stretch
        // the limit.
        if (ready < 0 && errno == EINTR)
            continue;
        // Ready may also mean an error or a hangup on the socket; the caller's next socket call
        // tells which.
        return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
    }
}

}  // namespace

namespace LocalListenerProbe {

Result probeUDP(std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::uint16_t id = DNSTransactionID::random();
    std::vector<std::uint8_t> query;
    try {
        query = probeQuery(id);
    } catch (const std::exception& error) {
        return {Outcome::failed, error.what()};
    }
    ZembFileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return failedWith(Outcome::failed, errno);
    const sockaddr_in address = loopback(port);
    // Connected, so the system reports a port nobody holds as ECONNREFUSED.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failedWith(Outcome::failed, errno);
    if (::send(socket.get(), query.data(), query.size(), 0) < 0)
        return failedWith(errno == ECONNREFUSED ? Outcome::refused : Outcome::failed, errno);

    // Set once before the loop: datagrams that do not answer the query are dropped without
    // renewing the time.
    const auto deadline = Clock::now() + timeout;
    std::array<std::uint8_t, 4096> reply{};
    for (;;) {
        const int ready = waitFor(socket.get(), POLLIN, deadline);
        if (ready < 0)
            return failedWith(Outcome::failed, errno);
        if (ready == 0)
            return silentAfter(timeout);
        const ssize_t size = ::recv(socket.get(), reply.data(), reply.size(), 0);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The refusal of a datagram already sent usually shows up here, after send has succeeded.
        if (size < 0)
            return failedWith(errno == ECONNREFUSED ? Outcome::refused : Outcome::failed, errno);
        if (answersQuery(reply.data(), static_cast<std::size_t>(size), id))
            return {Outcome::answering, "answered"};
    }
}

Result probeTCP(std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::uint16_t id = DNSTransactionID::random();
    std::vector<std::uint8_t> message;
    try {
        const std::vector<std::uint8_t> query = probeQuery(id);
        // DNS over TCP puts the length first, high byte first: a query of 300 bytes starts with 1,
        // 44.
        message = {static_cast<std::uint8_t>(query.size() >> 8), static_cast<std::uint8_t>(query.size())};
        message.insert(message.end(), query.begin(), query.end());
    } catch (const std::exception& error) {
        return {Outcome::failed, error.what()};
    }
    // Non-blocking, so that connecting and sending are held to the deadline too and not to the
    // system's longer limits.
    ZembFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return failedWith(Outcome::failed, errno);
    // One deadline covers connecting, sending and the reply together.
    const auto deadline = Clock::now() + timeout;
    const sockaddr_in address = loopback(port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED)
            return failedWith(Outcome::refused, errno);
        if (errno != EINPROGRESS)
            return failedWith(Outcome::failed, errno);
        const int ready = waitFor(socket.get(), POLLOUT, deadline);
        if (ready < 0)
            return failedWith(Outcome::failed, errno);
        if (ready == 0)
            return silentAfter(timeout);
        // A writable socket only says that the connection attempt has ended; SO_ERROR says whether
        // it succeeded, and its value is used here instead of errno.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return failedWith(Outcome::failed, errno);
        if (error != 0)
            return failedWith(error == ECONNREFUSED ? Outcome::refused : Outcome::failed, error);
    }
    // send may take only part of the message; sent marks where the next call goes on.
    for (std::size_t sent = 0; sent < message.size();) {
        // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error rather than a SIGPIPE,
        // which would by default end the process.
        const ssize_t count = ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (count >= 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return failedWith(Outcome::failed, errno);
        // The send buffer is full: wait for room within the same deadline.
        const int ready = waitFor(socket.get(), POLLOUT, deadline);
        if (ready <= 0)
            return ready < 0 ? failedWith(Outcome::failed, errno) : silentAfter(timeout);
    }

    // The reply: its 2-byte length, then the message.
    std::vector<std::uint8_t> reply;
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        // TCP may deliver the reply in pieces, so the length is read once two bytes are there and
        // the message judged once it is whole. A length of 45 needs 47 bytes in all.
        if (reply.size() >= 2) {
            const std::size_t length = (static_cast<std::size_t>(reply[0]) << 8) | reply[1];
            if (reply.size() >= 2 + length) {
                if (answersQuery(reply.data() + 2, length, id))
                    return {Outcome::answering, "answered"};
                // Unlike UDP, a wrong message ends the probe here instead of being skipped.
                return {Outcome::silent, "the reply did not answer the query"};
            }
        }
        const int ready = waitFor(socket.get(), POLLIN, deadline);
        if (ready < 0)
            return failedWith(Outcome::failed, errno);
        if (ready == 0)
            return silentAfter(timeout);
        const ssize_t size = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A reset means that the connection was taken and then dropped, which counts as no reply.
        if (size < 0)
            return failedWith(errno == ECONNRESET ? Outcome::silent : Outcome::failed, errno);
        if (size == 0)
            return {Outcome::silent, "the connection was closed without a reply"};
        // One DNS message at most: 2 + 65535 bytes.
        if (reply.size() + static_cast<std::size_t>(size) > 2 + 65535)
            return {Outcome::silent, "the reply did not answer the query"};
        reply.insert(reply.end(), buffer.begin(), buffer.begin() + size);
    }
}

Transports probe(std::uint16_t port, std::chrono::milliseconds timeout) {
    // At once: a transport that stays silent costs the time limit once, not twice.
    std::future<Result> tcp;
    try {
        // The async policy forces a real thread; a deferred task would start only at get(), after
        // the UDP probe.
        tcp = std::async(std::launch::async, [port, timeout] { return probeTCP(port, timeout); });
    } catch (const std::exception&) {
        // No thread to be had: one after the other.
        Result udp = probeUDP(port, timeout);
        return {std::move(udp), probeTCP(port, timeout)};
    }
    Result udp = probeUDP(port, timeout);
    // Waits for the TCP probe if it is still running.
    return {std::move(udp), tcp.get()};
}

}  // namespace LocalListenerProbe
