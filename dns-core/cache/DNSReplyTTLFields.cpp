/*
 * Finds the TTL fields of a DNS reply by walking it once, then reads or rewrites those bytes in
 * place. offsets() checks each position against the message before reading it; the other functions
 * take its list, which must come from a reply of the same layout, and check each offset against
 * their own span.
 */
#include "dns-core/cache/DNSReplyTTLFields.hpp"

#include <algorithm>

#include "dns-core/wire/DNSMessage.hpp"
#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace DNSReplyTTLFields {

std::vector<std::uint32_t> offsets(std::span<const std::uint8_t> reply) {
    std::vector<std::uint32_t> fields;
    const DNSWireReader reader(reply);
    // The counts read below through unchecked optionals lie in the header, so a shorter message
    // ends here.
    if (reader.size() < DNSHeader::length)
        return fields;
    std::size_t offset = DNSHeader::length;
    for (std::size_t i = 0, count = *reader.u16(DNSHeader::qdCountOffset); i < count; ++i) {
        const auto end = reader.skipName(offset);
        // Where the questions do not fit, the start of the records is unknown, so the list stays
        // empty.
        if (!end || !reader.contains(*end, DNSWireReader::questionFixedLength))
            return fields;
        offset = *end + DNSWireReader::questionFixedLength;
    }
    const std::size_t records = std::size_t{*reader.u16(DNSHeader::anCountOffset)} +
                                *reader.u16(DNSHeader::nsCountOffset) + *reader.u16(DNSHeader::arCountOffset);
    for (std::size_t i = 0; i < records; ++i) {
        const auto fixed = reader.skipName(offset);
        if (!fixed || !reader.contains(*fixed, DNSWireReader::recordFixedLength))
            break;
        // After the name come type (2 bytes), class (2), TTL (4) and data length (2): hence + 8
        // here and + 4 for the TTL.
        const std::size_t end = *fixed + DNSWireReader::recordFixedLength + *reader.u16(*fixed + 8);
        if (end > reader.size())
            break;
        if (*reader.u16(*fixed) != DNSRecordType::optRaw)
            fields.push_back(static_cast<std::uint32_t>(*fixed + 4));
        offset = end;
    }
    return fields;
}

void countDown(std::span<std::uint8_t> reply, std::span<const std::uint32_t> offsets,
               std::uint32_t elapsedSeconds) {
    for (const std::uint32_t at : offsets) {
        // Comparing `at` first keeps the subtraction from wrapping below 0.
        if (at > reply.size() || reply.size() - at < 4)
            continue;
        std::uint8_t* field = reply.data() + at;
        const std::uint32_t ttl = std::uint32_t{field[0]} << 24 | std::uint32_t{field[1]} << 16 |
                                  std::uint32_t{field[2]} << 8 | field[3];
        const std::uint32_t held = readable(ttl);
        // A TTL of 300 after 45 seconds leaves 255; after 400 seconds it leaves 0.
        const std::uint32_t left = held > elapsedSeconds ? held - elapsedSeconds : 0;
        field[0] = static_cast<std::uint8_t>(left >> 24);
        field[1] = static_cast<std::uint8_t>(left >> 16);
        field[2] = static_cast<std::uint8_t>(left >> 8);
        field[3] = static_cast<std::uint8_t>(left);
    }
}

bool hasUnreadable(std::span<const std::uint8_t> reply, std::span<const std::uint32_t> offsets) {
    for (const std::uint32_t at : offsets) {
        // The field is big-endian, so its first byte holds the top bit.
        if (at < reply.size() && (reply[at] & 0x80) != 0)
            return true;
    }
    return false;
}

bool clearUnreadable(std::span<std::uint8_t> reply, std::span<const std::uint32_t> offsets) {
    bool cleared = false;
    for (const std::uint32_t at : offsets) {
        if (at > reply.size() || reply.size() - at < 4 || (reply[at] & 0x80) == 0)
            continue;
        std::fill_n(reply.data() + at, 4, std::uint8_t{0});
        cleared = true;
    }
    return cleared;
}

}  // namespace DNSReplyTTLFields
