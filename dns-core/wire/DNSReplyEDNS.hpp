#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A stored reply fitted to the query it answers now (RFC 6891 section 7): a query
// without an OPT record gets a reply without one; a query with one gets a reply whose
// OPT record carries the query's payload size (added when the stored reply had none).
// The records are stepped over, never decoded. A reply that cannot be fitted that way
// (its OPT record is not the last record, it holds an extended response code, two OPT
// records or a signature, or bytes follow its records) is left unchanged and reported,
// so the caller asks the upstream instead.
struct DNSReplyEDNS {
    // The UDP payload size the forwarder announces in the OPT records of the answers it
    // builds itself: what fits one packet on any path without fragments.
    static constexpr std::uint16_t ownPayloadSize = 1232;

    static bool fitToQuery(std::vector<std::uint8_t>& reply, std::optional<std::uint16_t> queryPayloadSize,
                           bool dnssecOK);
    // Appends the forwarder's own OPT record (ownPayloadSize, the DO bit as the query
    // had it, no options) to a reply built here, which holds no OPT record yet. Nothing
    // when the additional count is already at its limit.
    static void appendOwnRecord(std::vector<std::uint8_t>& reply, bool dnssecOK);
};
