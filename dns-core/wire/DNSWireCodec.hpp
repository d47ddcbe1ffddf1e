#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns-core/wire/DNSMessage.hpp"
#include "dns-core/wire/DNSQueryView.hpp"
#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSRecordFormatter.hpp"
#include "dns-core/wire/DNSResponseCode.hpp"
#include "dns-core/wire/DNSSinkholeAnswer.hpp"
#include "dns-core/wire/DNSWireError.hpp"

// Reads and writes DNS messages in their RFC 1035 wire form. Stateless: every function
// is pure and may run on any thread. Malformed input throws DNSWireError; nothing is
// ever read outside the given bytes.
namespace DNSWireCodec {

inline constexpr std::size_t headerLength = DNSHeader::length;

// A whole message; the header keeps the declared counts.
DNSPacket parse(std::span<const std::uint8_t> message);

struct DecodedName {
    std::string name;
    std::size_t nextOffset = 0;
};
// The (possibly compressed) name at offset, lower case, without a trailing dot.
DecodedName decodeDomainName(std::span<const std::uint8_t> message, std::size_t offset);

// Wire form of a name; throws invalidDomainName carrying the name as given.
std::vector<std::uint8_t> encodeDomainName(std::string_view name);

// One question; with enableDNSSECDO an EDNS(0) OPT record (payload 1232, DO set) follows.
std::vector<std::uint8_t> buildQuery(std::uint16_t id, std::string_view domain, DNSRecordType recordType,
                                     std::uint16_t qClass, bool recursionDesired, bool enableDNSSECDO);

struct LocalRewriteResponse {
    std::vector<std::uint8_t> wire;
    // The answer texts: the trimmed IPv4 text, or the canonical IPv6 text.
    std::vector<std::string> answers;
};
// The reply that answers the query's first question with targetIP (A or AAAA).
LocalRewriteResponse buildLocalRewriteResponse(std::span<const std::uint8_t> query, std::string_view targetIP,
                                               std::uint32_t ttl);
// The reply to a blocked name's query.
std::vector<std::uint8_t> buildSinkholeResponse(std::span<const std::uint8_t> query,
                                                DNSSinkholeAnswer::Value answer, std::uint32_t ttl);
// An error reply carrying the whole question section, or nothing when the query cannot be
// parsed or has no question.
std::optional<std::vector<std::uint8_t>> buildErrorResponse(std::span<const std::uint8_t> query,
                                                            DNSResponseCode rcode);

// The same three replies for a query already read into a view (with a question), from
// the view and the query's question bytes: nothing after the questions is read again.
LocalRewriteResponse buildLocalRewriteResponse(std::span<const std::uint8_t> query, const DNSQueryView& view,
                                               std::string_view targetIP, std::uint32_t ttl);
std::vector<std::uint8_t> buildSinkholeResponse(std::span<const std::uint8_t> query, const DNSQueryView& view,
                                                DNSSinkholeAnswer::Value answer, std::uint32_t ttl);
std::vector<std::uint8_t> buildErrorResponse(std::span<const std::uint8_t> query, const DNSQueryView& view,
                                             DNSResponseCode rcode);

// Cache lifetime of an upstream reply.
std::uint32_t extractMinTTL(const DNSPacket& packet, std::uint32_t defaultTTL, std::uint32_t minTTL,
                            std::uint32_t maxTTL);
// A copy of the message with a new transaction ID (unchanged when shorter than 2 bytes).
std::vector<std::uint8_t> patchTransactionID(std::span<const std::uint8_t> message, std::uint16_t newID);

// Address text (white space around it ignored) to bytes, with inet_pton.
std::optional<std::array<std::uint8_t, 4>> parseIPv4Bytes(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> parseIPv6Bytes(std::string_view text);

// For the engine's own packet code.

// One resource record at offset and the offset past its data.
std::pair<DNSResourceRecord, std::size_t> decodeResourceRecord(std::span<const std::uint8_t> message,
                                                               std::size_t offset);
void appendUInt16(std::uint16_t value, std::vector<std::uint8_t>& buffer);
void appendUInt32(std::uint32_t value, std::vector<std::uint8_t>& buffer);

}  // namespace DNSWireCodec
