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

// A TTL with its top bit set (2^31 and above) is read as 0 (RFC 2181 section 8): a
// client taking the field as signed would otherwise see a negative or a jumping value.
constexpr std::uint32_t readable(std::uint32_t ttl) {
    return ttl & 0x80000000u ? 0 : ttl;
}

// Lowers the TTL field at each offset by `elapsedSeconds`, never below 0; a field read
// as 0 (readable) becomes 0.
void countDown(std::span<std::uint8_t> reply, std::span<const std::uint32_t> offsets,
               std::uint32_t elapsedSeconds);

// Sets the TTL fields at the offsets that have their top bit set to 0; whether there was one.
bool clearUnreadable(std::span<std::uint8_t> reply, std::span<const std::uint32_t> offsets);
// Whether a TTL field at the offsets has its top bit set.
bool hasUnreadable(std::span<const std::uint8_t> reply, std::span<const std::uint32_t> offsets);

}  // namespace DNSReplyTTLFields
