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
    static bool fitToQuery(std::vector<std::uint8_t>& reply, std::optional<std::uint16_t> queryPayloadSize,
                           bool dnssecOK);
};
