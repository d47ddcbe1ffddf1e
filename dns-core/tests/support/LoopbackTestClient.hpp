#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Raw DNS clients for the forwarder's tests, on 127.0.0.1 only: they send exactly the
// bytes they are given, so tests can break the framing on purpose.
namespace LoopbackTestClient {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// 127.0.0.1 and the port, for bind, connect and sendto.
sockaddr_in loopback(std::uint16_t port);

// One datagram out, the first datagram back; nothing when none arrives in time.
std::optional<Bytes> udpExchange(std::uint16_t port, std::span<const std::uint8_t> datagram,
                                 std::chrono::milliseconds timeout = 3000ms);
// Sends without waiting for anything.
void udpSend(std::uint16_t port, std::span<const std::uint8_t> datagram);

struct TCPResult {
    bool connected = false;
    Bytes received;  // everything read until the server closed (or the timeout)
    bool closedByServer = false;
};
// Connects, writes the raw bytes (prefix included), optionally half-closes its side,
// and reads until the server closes the connection or the timeout passes.
TCPResult tcpExchange(std::uint16_t port, std::span<const std::uint8_t> raw, bool closeAfterWrite = false,
                      std::chrono::milliseconds timeout = 3000ms);
// The 2-byte length prefix and the message.
Bytes framed(std::span<const std::uint8_t> message);

// A loopback TCP port that nothing listens on.
std::uint16_t unusedPort();

// A loopback port for a server the test starts later: free for TCP (and UDP when asked)
// now, and below the system's range of ephemeral ports, so that no other test's
// connection or bind(0) can take it in between. Chosen at random, so that tests running
// side by side do not pick the same one.
std::uint16_t portToListenOn(bool alsoUDP);

// Established TCP connections to the port, in the network namespace, in one look at the
// kernel's table (a server's side of them is not counted).
int establishedConnectionsTo(std::uint16_t port);

// True when no UDP or TCP socket of this process is bound to the loopback port.
bool portIsFree(std::uint16_t port);

}  // namespace LoopbackTestClient
