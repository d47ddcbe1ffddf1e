#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Whether something answers DNS on 127.0.0.1:port, asked the way a client asks: one small
// query over UDP. What answers need not be ZembDNS; a reply to the query is enough.
namespace LocalListenerProbe {

// The name asked: one a resolver answers from its own knowledge (RFC 6761), which no
// blocklist holds.
inline constexpr std::string_view probeName = "localhost";
inline constexpr std::chrono::milliseconds defaultTimeout{2000};

struct Result {
    enum class Outcome {
        answering,  // a reply to the query came back
        refused,    // nothing is bound to the port (the system refused the datagram)
        silent,     // no reply within the time limit
        failed,     // the query could not be sent
    };
    Outcome outcome = Outcome::failed;
    // What was seen, for people: "no reply within 2 s", "connection refused".
    std::string detail;

    bool answering() const { return outcome == Outcome::answering; }
};

// Sends the query and waits for its reply at most `timeout`; replies that are not the
// answer to this query (another ID or question count, no QR bit) are ignored.
Result probe(std::uint16_t port, std::chrono::milliseconds timeout = defaultTimeout);

}  // namespace LocalListenerProbe
