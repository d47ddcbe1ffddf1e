/*
 * Makes the OPT record of a finished reply match what the query asked for, by editing the bytes in
 * place. fitToQuery first has layoutOf walk the reply, then removes the OPT record, rewrites its
 * payload size or appends a new one; false means the reply was left as it was. appendOwnRecord
 * adds a record without that walk. Whenever a record is added or removed, ARCOUNT must change with
 * it, or the count and the records would disagree.
 */
#include "dns-core/wire/DNSReplyEDNS.hpp"

#include "dns-core/wire/DNSMessage.hpp"
#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace {

// Records that sign the message up to themselves and so must stay its last ones.
constexpr std::uint16_t sigRaw = 24;
// Numbers in the additional section that make fitToQuery refuse to append.
constexpr std::uint16_t tsigRaw = 250;

struct OPTRecord {
    std::size_t start = 0;  // where its owner name begins
    std::size_t fixed = 0;  // where its type begins
    std::size_t end = 0;
    std::uint32_t ttl = 0;
};

// What the walk found: the last OPT record seen, how many there were, and whether a signature
// record is present.
struct Layout {
    std::optional<OPTRecord> opt;
    bool optIsLast = false;
    bool signature = false;
    int optCount = 0;
};

std::optional<Layout> layoutOf(const std::vector<std::uint8_t>& reply) {
    const DNSWireReader reader(reply);
    if (reader.size() < DNSHeader::length)
        return std::nullopt;
    std::size_t offset = DNSHeader::length;
    for (std::size_t i = 0, count = *reader.u16(DNSHeader::qdCountOffset); i < count; ++i) {
        const auto end = reader.skipName(offset);
        // The fixed part must lie inside the reply before offset moves past it.
        if (!end || !reader.contains(*end, DNSWireReader::questionFixedLength))
            return std::nullopt;
        offset = *end + DNSWireReader::questionFixedLength;
    }
    const std::size_t firstAdditional =
        std::size_t{*reader.u16(DNSHeader::anCountOffset)} + *reader.u16(DNSHeader::nsCountOffset);
    const std::size_t records = firstAdditional + *reader.u16(DNSHeader::arCountOffset);
    Layout layout;
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t start = offset;
        const auto fixed = reader.skipName(offset);
        if (!fixed || !reader.contains(*fixed, DNSWireReader::recordFixedLength))
            return std::nullopt;
        // The contains test above covers the type, TTL and length fields, so they are dereferenced
        // without a check of their own.
        const std::uint16_t type = *reader.u16(*fixed);
        const std::size_t end = *fixed + DNSWireReader::recordFixedLength + *reader.u16(*fixed + 8);
        if (end > reader.size())
            return std::nullopt;
        if (i >= firstAdditional) {
            if (type == DNSRecordType::optRaw) {
                layout.opt = OPTRecord{start, *fixed, end, *reader.u32(*fixed + 4)};
                ++layout.optCount;
            }
            layout.signature = layout.signature || type == sigRaw || type == tsigRaw;
        }
        offset = end;
    }
    // Bytes after the last counted record make the layout unusable: a record appended behind them
    // would not be found where the count says it is.
    if (offset != reader.size())
        return std::nullopt;
    layout.optIsLast = layout.opt && layout.opt->end == reader.size();
    return layout;
}

void putU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    // High byte first, as on the wire: 1232 is stored as 04 D0.
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// An OPT record with no options after the last record, counted in ARCOUNT (below 0xFFFF).
void appendRecord(std::vector<std::uint8_t>& reply, std::uint16_t payloadSize, bool dnssecOK) {
    const std::uint16_t additional = static_cast<std::uint16_t>(reply[DNSHeader::arCountOffset] << 8 |
                                                                reply[DNSHeader::arCountOffset + 1]);
    // DO is the top bit of the 16-bit flags field, so it is 0x80 in the first of its two bytes.
    const std::uint8_t flags = dnssecOK ? 0x80 : 0x00;
    const std::uint8_t opt[] = {0,  // the root name
                                0,     DNSRecordType::optRaw,
                                static_cast<std::uint8_t>(payloadSize >> 8),
                                static_cast<std::uint8_t>(payloadSize & 0xFF),
                                0,     0,  // extended response code, version
                                flags, 0,
                                0,     0};  // no options
    reply.insert(reply.end(), std::begin(opt), std::end(opt));
    putU16(reply, DNSHeader::arCountOffset, static_cast<std::uint16_t>(additional + 1));
}

}  // namespace

bool DNSReplyEDNS::fitToQuery(std::vector<std::uint8_t>& reply, std::optional<std::uint16_t> queryPayloadSize,
                              bool dnssecOK) {
    const auto layout = layoutOf(reply);
    // With two OPT records there is no telling which to edit, so the reply is refused.
    if (!layout || layout->optCount > 1)
        return false;
    const std::uint16_t additional = static_cast<std::uint16_t>(reply[DNSHeader::arCountOffset] << 8 |
                                                                reply[DNSHeader::arCountOffset + 1]);
    if (!queryPayloadSize) {
        if (!layout->opt)
            return true;
        // The top eight bits of the response code live in the OPT record.
        if (!layout->optIsLast || (layout->opt->ttl >> 24) != 0)
            return false;
        // Cutting off the tail removes the record only because it is the last one. ARCOUNT is at
        // least 1 here, since the OPT record was found in the additional section, so taking 1 away
        // cannot wrap.
        reply.resize(layout->opt->start);
        putU16(reply, DNSHeader::arCountOffset, static_cast<std::uint16_t>(additional - 1));
        return true;
    }
    if (layout->opt) {
        // The class field, two bytes after the type, carries the payload size. The record's TTL
        // and options stay as they are, and the reply keeps its length.
        putU16(reply, layout->opt->fixed + 2, *queryPayloadSize);
        return true;
    }
    // A record appended after a signature would take its place as the last one, and a count of
    // 0xFFFF would wrap to 0.
    if (layout->signature || additional == 0xFFFF)
        return false;
    appendRecord(reply, *queryPayloadSize, dnssecOK);
    return true;
}

void DNSReplyEDNS::appendOwnRecord(std::vector<std::uint8_t>& reply, bool dnssecOK) {
    // The records are not walked here, so the caller must pass a reply that ends with its last
    // record and has no OPT record yet. A reply shorter than a header, or with a full count, stays
    // unchanged.
    if (reply.size() < DNSHeader::length)
        return;
    const std::uint16_t additional = static_cast<std::uint16_t>(reply[DNSHeader::arCountOffset] << 8 |
                                                                reply[DNSHeader::arCountOffset + 1]);
    if (additional == 0xFFFF)
        return;
    appendRecord(reply, ownPayloadSize, dnssecOK);
}
