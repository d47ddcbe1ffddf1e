#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Whether something answers DNS on 127.0.0.1:port, asked the way a client asks: one small
// query over UDP and one over TCP, since a forwarder may hold one and miss the other. What
// answers need not be ZembDNS; a reply to the query is enough.
namespace LocalListenerProbe {

// The query is the forwarder's own probe form (LocalDNSProxyServer::listenerProbeName and
// listenerProbeType): answered before any rule, never logged or counted.
inline constexpr std::chrono::milliseconds defaultTimeout{2000};

struct Result {
    enum class Outcome {
        answering,  // a reply to the query came back
        refused,    // nothing is bound to the port (the system refused the datagram or connection)
        silent,     // no reply within the time limit, or the connection closed without one
        failed,     // the query could not be sent
    };
    Outcome outcome = Outcome::failed;
    // What was seen, for people: "no reply within 2 s", "Connection refused".
    std::string detail;

    bool answering() const { return outcome == Outcome::answering; }
};

// Both transports, asked at the same time.
struct Transports {
    Result udp;
    Result tcp;

    bool bothAnswering() const { return udp.answering() && tcp.answering(); }
    bool anyAnswering() const { return udp.answering() || tcp.answering(); }
};

// Each sends the query and waits for its reply at most `timeout`; replies that are not the
// answer to this query (another ID, no QR bit) are ignored.
Result probeUDP(std::uint16_t port, std::chrono::milliseconds timeout = defaultTimeout);
Result probeTCP(std::uint16_t port, std::chrono::milliseconds timeout = defaultTimeout);
Transports probe(std::uint16_t port, std::chrono::milliseconds timeout = defaultTimeout);

}  // namespace LocalListenerProbe
