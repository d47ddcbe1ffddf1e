#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Where a reply's TTL fields lie, found once when the reply is stored, so that each hit
// counts its records down in place without walking the message again.
namespace DNSReplyTTLFields {

// The offset of the TTL field of every answer, authority and additional record, in
// message order, except OPT's, whose TTL field holds the extended response code and
// flags. The walk stops at the first record that does not fit the message: the records
// before it are whole, and nothing after it is touched.
std::vector<std::uint32_t> offsets(std::span<const std::uint8_t> reply);

// Lowers the TTL field at each offset by `elapsedSeconds`, never below 0.
void countDown(std::span<std::uint8_t> reply, std::span<const std::uint32_t> offsets,
               std::uint32_t elapsedSeconds);

}  // namespace DNSReplyTTLFields
