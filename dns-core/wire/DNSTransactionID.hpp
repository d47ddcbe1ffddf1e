#pragma once

#include <cstdint>

namespace DNSTransactionID {

// The ID of a query the engine builds for a user (lookup, latency race, security audit):
// uniform over 1 … 65535 from the system's random source; 0 never occurs.
std::uint16_t random();

}  // namespace DNSTransactionID
