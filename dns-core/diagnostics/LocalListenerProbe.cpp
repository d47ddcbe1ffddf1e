#include "dns-core/diagnostics/LocalListenerProbe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using Result = LocalListenerProbe::Result;
using Outcome = Result::Outcome;

Result failedWith(Outcome outcome, int error) {
    return {outcome, std::strerror(error)};
}

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A reply to the query with `id`: QR set, the same ID.
bool answersQuery(const std::uint8_t* reply, std::size_t size, std::uint16_t id) {
    if (size < 12)
        return false;
    const std::uint16_t replyID = static_cast<std::uint16_t>((reply[0] << 8) | reply[1]);
    return replyID == id && (reply[2] & 0x80) != 0;
}

}  // namespace

namespace LocalListenerProbe {

Result probe(std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::uint16_t id = DNSTransactionID::random();
    std::vector<std::uint8_t> query;
    try {
        query = DNSWireCodec::buildQuery(id, probeName, DNSRecordType::a, 1, true, false);
    } catch (const std::exception& error) {
        return {Outcome::failed, error.what()};
    }
    Socket socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return failedWith(Outcome::failed, errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected, so the system reports a port nobody holds as ECONNREFUSED.
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failedWith(Outcome::failed, errno);
    if (::send(socket.fd, query.data(), query.size(), 0) < 0)
        return failedWith(errno == ECONNREFUSED ? Outcome::refused : Outcome::failed, errno);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<std::uint8_t, 4096> reply{};
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{socket.fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return failedWith(Outcome::failed, errno);
        if (ready == 0)
            break;
        const ssize_t size = ::recv(socket.fd, reply.data(), reply.size(), 0);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (size < 0)
            return failedWith(errno == ECONNREFUSED ? Outcome::refused : Outcome::failed, errno);
        if (answersQuery(reply.data(), static_cast<std::size_t>(size), id))
            return {Outcome::answering, "answered"};
    }
    const double seconds = static_cast<double>(timeout.count()) / 1000.0;
    return {Outcome::silent,
            "no reply within " + ZembNumberFormat::fixed(seconds, timeout.count() % 1000 ? 1 : 0) + " s"};
}

}  // namespace LocalListenerProbe
