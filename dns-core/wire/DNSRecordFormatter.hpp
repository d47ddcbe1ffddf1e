#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace DNSWireCodec {

// One-line presentation text of a record's data. fullPacket is the whole message, so that
// compressed names inside the data resolve; the data are the rdLength bytes at rdataStart.
// Never fails: data that cannot be read as their type expects are shown as "0x" and
// hexadecimal digits (the first 32 bytes, then "…").
std::string formatRData(std::uint16_t typeRaw, std::span<const std::uint8_t> fullPacket,
                        std::size_t rdataStart, std::uint16_t rdLength);

// Compressed text of exactly 16 bytes; "::" for any other count.
std::string formatIPv6(std::span<const std::uint8_t> bytes);

}  // namespace DNSWireCodec
