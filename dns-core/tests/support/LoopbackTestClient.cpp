/*
 * Gives tests raw IPv4 loopback clients for UDP and TCP, a choice of ports for their servers, and
 * a view of the sockets that exist. The exchanges open a fresh socket per call and are bounded by
 * a deadline while they wait for data, so silence becomes an empty or partial result. The port
 * pickers test a number by binding it and then release it, which means the caller may still lose
 * it to another program. The socket checks read kernel tables and open no connection to the port.
 * Apart from the random generator behind its mutex, calls share no state.
 */
#include "dns-core/tests/support/LoopbackTestClient.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "dns-core/forwarder/LoopbackSocket.hpp"

namespace LoopbackTestClient {

namespace {

class Socket {
public:
    explicit Socket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0)
            throw std::runtime_error("socket failed");
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Returns false on timeout and on a poll error alike. The remaining time is worked out anew in
// each round, so a signal that interrupts poll does not lengthen the wait. A remainder under one
// millisecond rounds down to 0 and counts as expired.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns the first datagram to arrive, without comparing it with the request. A failed send, a
// timeout and a receive error all give nullopt, while an empty datagram gives an empty Bytes.
std::optional<Bytes> udpExchange(std::uint16_t port, std::span<const std::uint8_t> datagram,
                                 std::chrono::milliseconds timeout) {
    Socket socket(SOCK_DGRAM);
    const sockaddr_in address = loopback(port);
    if (::sendto(socket.fd(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return std::nullopt;
    if (!waitReadable(socket.fd(), std::chrono::steady_clock::now() + timeout))
        return std::nullopt;
    // Larger than the biggest IPv4 UDP payload (65535 - 20 - 8 = 65507 bytes), so recv cannot cut
    // a reply short.
    Bytes reply(65536);
    const ssize_t count = ::recv(socket.fd(), reply.data(), reply.size(), 0);
    if (count < 0)
        return std::nullopt;
    reply.resize(static_cast<std::size_t>(count));
    return reply;
}

// The socket closes as soon as the datagram is handed over, so a reply has nowhere to go. A failed
// send goes unreported.
void udpSend(std::uint16_t port, std::span<const std::uint8_t> datagram) {
    Socket socket(SOCK_DGRAM);
    const sockaddr_in address = loopback(port);
    ::sendto(socket.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
             sizeof address);
}

// Reads until the server closes or time runs out, so a server that keeps the connection open costs
// the full timeout. Bytes received before either end are kept, and closedByServer tells the two
// apart.
TCPResult tcpExchange(std::uint16_t port, std::span<const std::uint8_t> raw, bool closeAfterWrite,
                      std::chrono::milliseconds timeout) {
    TCPResult result;
    Socket socket(SOCK_STREAM);
    const sockaddr_in address = loopback(port);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return result;
    result.connected = true;
    std::size_t written = 0;
    while (written < raw.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. After a failed write the code still goes on to read
        // what the server sent.
        const ssize_t count = ::send(socket.fd(), raw.data() + written, raw.size() - written, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    // Only the sending side is shut: the server sees the end of the input, and its answer can
    // still be read.
    if (closeAfterWrite)
        ::shutdown(socket.fd(), SHUT_WR);
    // One deadline covers the whole reading loop, so a server that sends a byte now and then
    // cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[65536];
    while (waitReadable(socket.fd(), deadline)) {
        const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (count <= 0) {
            result.closedByServer = true;  // end of stream or reset
            break;
        }
        result.received.insert(result.received.end(), buffer, buffer + count);
    }
    return result;
}

// Puts the two-byte, big-endian length of DNS over TCP before the message. For 300 bytes (0x012C)
// the prefix is 01 2C and the result is 302 bytes long. The message must not exceed 65535 bytes,
// the most that two bytes can state.
Bytes framed(std::span<const std::uint8_t> message) {
    Bytes bytes(2 + message.size());
    bytes[0] = static_cast<std::uint8_t>(message.size() >> 8);
    bytes[1] = static_cast<std::uint8_t>(message.size() & 0xFF);
    std::copy(message.begin(), message.end(), bytes.begin() + 2);
    return bytes;
}

// The descriptor is closed before the number is returned, so the port is not reserved for the
// caller.
std::uint16_t unusedPort() {
    const int descriptor = LoopbackSocket::bound(SOCK_STREAM, 0);
    if (descriptor < 0)
        throw std::runtime_error("no free loopback port");
    const std::uint16_t port = LoopbackSocket::port(descriptor);
    ::close(descriptor);
    return port;
}

std::uint16_t portToListenOn(bool alsoUDP) {
    // Ports from 10000 up to the first ephemeral one (32768 unless configured otherwise).
    constexpr int lowest = 10000;
    // If the file cannot be opened, the extraction leaves this default in place. Otherwise the
    // first number in the file, the low end of the range, replaces it. Staying below that keeps
    // clear of ports the kernel hands to outgoing connections.
    int firstEphemeral = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> firstEphemeral;
    // With the default there are 32768 - 10000 = 22768 candidates. A range that starts at 10999
    // would leave 999, and the search is refused.
    if (firstEphemeral - lowest < 1000)
        throw std::runtime_error("the ephemeral port range leaves no room for test servers below it");
    // Seeded once per process, so that test programs running side by side are unlikely to try the
    // same sequence. The generator changes with each draw and is shared by threads, hence the
    // mutex.
    static std::mt19937 random(std::random_device{}());
    static std::mutex mutex;
    std::uniform_int_distribution<int> ports(lowest, firstEphemeral - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::uint16_t port;
        {
            std::lock_guard lock(mutex);
            port = static_cast<std::uint16_t>(ports(random));
        }
        const int tcp = LoopbackSocket::bound(SOCK_STREAM, port);
        if (tcp < 0)
            continue;
        // The TCP socket is still held here, so success means that both protocols had the number
        // at the same moment. If UDP is taken, the next attempt draws another port.
        const int udp = alsoUDP ? LoopbackSocket::bound(SOCK_DGRAM, port) : -1;
        ::close(tcp);
        if (udp >= 0)
            ::close(udp);
        if (!alsoUDP || udp >= 0)
            return port;
    }
    throw std::runtime_error("no free loopback port below the ephemeral range");
}

// Asks the kernel's socket tables rather than binding the port: tests run side by side,
// and another one may take a freed port at once, which says nothing about this process.
bool portIsFree(std::uint16_t port) {
    // Works in two steps: collect the inodes of sockets on the port, then see whether a descriptor
    // of this process links to one of them. A port held only by another process therefore counts
    // as free.
    std::set<std::string> inodes;
    // A UDP socket on the port, or a TCP one listening there (connections it accepted
    // may still close, as with SO_REUSEADDR).
    for (const std::string table : {"/proc/net/udp", "/proc/net/tcp"}) {
        const bool tcp = table.ends_with("tcp");
        std::ifstream lines(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.find(':');
            if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
                inode != "0" && (!tcp || state == "0A"))
                inodes.insert("socket:[" + inode + "]");
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read, among them one opened by another
        // thread; such entries are skipped.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && inodes.contains(target.string()))
            return false;
    }
    return true;
}

namespace {

// The remote port as a filter makes the answer one pass over the kernel's table: /proc/net/tcp
// is read a page at a time, and a connection replaced between two pages shows beside its
// successor. Nothing when socket diagnostics are not available here.
std::optional<int> establishedFromDiagnostics(std::uint16_t port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    // The kernel reads these parts as one continuous message. Their sizes of 16, 56, 4 and 8 bytes
    // are multiples of four, so no padding slips in between and the total is 84.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
        nlattr filter;
        inet_diag_bc_op ops[2];
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_ESTABLISHED;
    message.filter.nla_len = sizeof(nlattr) + sizeof(message.ops);
    message.filter.nla_type = INET_DIAG_REQ_BYTECODE;
    // Remote port equal to port: on past the pair (accepted), else beyond the end (left out).
    message.ops[0] = {INET_DIAG_BC_D_EQ, sizeof(message.ops), sizeof(message.ops) + 4};
    // The second entry is no instruction but the operand of the first, with the port in host byte
    // order. The pair is 8 bytes long, so a match jumps by 8 to the exact end and a mismatch by
    // 12, past it.
    message.ops[1] = {0, 0, port};
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::set<std::uint16_t> clientEnds;
    // Stays empty until the kernel marks the dump as finished, so an error or a broken read never
    // passes off a partial list as the count.
    std::optional<int> count;
    alignas(nlmsghdr) char buffer[32768];
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
        static_cast<ssize_t>(sizeof(message))) {
        // A dump can span several datagrams, each with several messages. The outer loop receives,
        // the inner one walks the messages, and both stop at the end mark or an error.
        for (bool more = true; more;) {
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            int left = static_cast<int>(got);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); more && NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    count = static_cast<int>(clientEnds.size());
                    more = false;
                } else if (header->nlmsg_type == NLMSG_ERROR) {
                    more = false;
                } else {
                    // A server's side has the port as its local one: never listed here.
                    clientEnds.insert(ntohs(static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->id.idiag_sport));
                }
            }
        }
    }
    ::close(fd);
    return count;
}

}  // namespace

// Counts client ends by remote port alone, whatever the remote address or the process that owns
// them. When diagnostics give no complete answer, the text table is used instead.
int establishedConnectionsTo(std::uint16_t port) {
    if (const auto count = establishedFromDiagnostics(port))
        return *count;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    // Read in pieces while other programs open and close sockets, a connection can be
    // listed twice: count each local end once.
    std::set<std::string> clientEnds;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        // State 01 is an established connection, and the port is hexadecimal: a connection to port
        // 853 shows a remote end finishing in :0355.
        if (state == "01" && colon != std::string::npos &&
            std::stoul(remote.substr(colon + 1), nullptr, 16) == port)
            clientEnds.insert(local);
    }
    return static_cast<int>(clientEnds.size());
}

}  // namespace LoopbackTestClient
