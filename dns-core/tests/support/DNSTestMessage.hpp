#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/wire/DNSWireError.hpp"

// Lays out DNS messages byte by byte for tests, independently of the codec.
class DNSTestMessage {
public:
    DNSTestMessage& header(std::uint16_t id, std::uint16_t flags, std::uint16_t qdCount,
                           std::uint16_t anCount = 0, std::uint16_t nsCount = 0, std::uint16_t arCount = 0);
    DNSTestMessage& u8(std::uint8_t value);
    DNSTestMessage& u16(std::uint16_t value);
    DNSTestMessage& u32(std::uint32_t value);
    DNSTestMessage& bytes(std::initializer_list<std::uint8_t> values);
    DNSTestMessage& bytes(const std::vector<std::uint8_t>& values);
    DNSTestMessage& text(std::string_view text);
    // Uncompressed labels of a dotted name and the final 0; "" is the root.
    DNSTestMessage& name(std::string_view dotted);
    DNSTestMessage& pointer(std::uint16_t offset);
    DNSTestMessage& question(std::string_view dotted, std::uint16_t type, std::uint16_t qClass = 1);
    // Fixed part of a record (owner written separately) with RDLENGTH.
    DNSTestMessage& recordFixed(std::uint16_t type, std::uint16_t recordClass, std::uint32_t ttl,
                                std::uint16_t rdLength);
    DNSTestMessage& zeros(std::size_t count);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& wire() const { return bytes_; }
    operator const std::vector<std::uint8_t>&() const { return bytes_; }
    operator std::span<const std::uint8_t>() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// "c0 0c 00 01" (spaces optional) to bytes.
std::vector<std::uint8_t> bytesFromHex(std::string_view hex);
std::string hexFromBytes(const std::vector<std::uint8_t>& bytes);

// Readable failure output for DNSWireError comparisons.
void PrintTo(const DNSWireError& error, std::ostream* stream);
