#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class DNSQueryView;

// Fitting a reply into the datagram a UDP client can take (RFC 1035 4.2.1, RFC 6891 6.2.5):
// a reply too large for it goes out as header and question with TC set, and the client
// asks again over TCP.
namespace DNSUDPTruncation {

inline constexpr std::size_t classicLimit = 512;
// The largest payload of one IPv4 UDP datagram.
inline constexpr std::size_t datagramLimit = 65507;

// The client's EDNS(0) payload size (at least 512, at most a datagram), or 512 when the
// query carries no OPT record or cannot be read.
std::size_t payloadLimit(std::span<const std::uint8_t> query);
// The same from a query already read.
std::size_t payloadLimit(const DNSQueryView& query);

// The reply's header with TC set and no records, followed by its question section; only
// the header (with no question) when the questions cannot be read.
std::vector<std::uint8_t> truncated(std::span<const std::uint8_t> reply);

// The reply itself when it fits within limit bytes (from payloadLimit), otherwise its
// truncated form.
std::vector<std::uint8_t> fitted(std::vector<std::uint8_t> reply, std::size_t limit);

// What one client's datagram may hold, and whether its query carried an OPT record (and
// the DO bit in it): a truncated reply to such a query carries the forwarder's own OPT
// record (RFC 6891 section 7), so the client still sees EDNS understood.
struct ClientLimit {
    std::size_t payload = classicLimit;
    bool edns = false;
    bool dnssecOK = false;
};
ClientLimit clientLimit(const DNSQueryView& query);
std::vector<std::uint8_t> fitted(std::vector<std::uint8_t> reply, const ClientLimit& limit);

}  // namespace DNSUDPTruncation
