/*
 * Reads DNS messages into packets and builds queries and local replies as wire bytes. Parsing and
 * the reply builders that get bare bytes share one walk, which fills a packet or just yields a
 * QueryShape; builders given a DNSQueryView take the shape from it and skip the walk. Replies then
 * start in startReply, which puts the query's question bytes behind a new header, and may gain one
 * answer record. Malformed messages surface as a thrown DNSWireError, except in the error builder
 * without a view, which returns nothing. No state is kept between calls.
 */
#include "dns-core/wire/DNSWireCodec.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSRecordFormatter.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace {

// The smallest question (root name, type, class) and record (root name and fixed part):
// used to bound reservations by what the message can actually hold.
constexpr std::size_t minimumQuestionLength = 1 + DNSWireReader::questionFixedLength;
constexpr std::size_t minimumRecordLength = 1 + DNSWireReader::recordFixedLength;
constexpr std::size_t maxLabelLength = 63;
// Counts the length bytes and the closing zero as well as the letters.
constexpr std::size_t maxEncodedNameLength = 255;

// Of the query's flags a reply takes over just these; the other bits come from the builder's own
// constant.
constexpr std::uint16_t replyFlagsKeptFromQuery = DNSHeader::opcodeMask | DNSHeader::recursionDesiredFlag;
constexpr std::uint16_t rewriteFlags =
    DNSHeader::responseFlag | DNSHeader::authoritativeFlag | DNSHeader::recursionAvailableFlag;
constexpr std::uint16_t sinkholeZeroIPFlags = DNSHeader::responseFlag | DNSHeader::recursionAvailableFlag;
// The response code sits in the lowest bits of the flags word, so it can be combined with the
// flags directly.
constexpr std::uint16_t sinkholeNXDomainFlags = sinkholeZeroIPFlags | DNSResponseCode::nxDomain;
constexpr std::uint16_t errorFlags = DNSHeader::responseFlag | DNSHeader::recursionAvailableFlag;
// A compression pointer has its two top bits set and an offset in the rest: 0xC000 | 12 gives
// 0xC00C, the place right after the header where the first question's name starts.
constexpr std::uint16_t pointerToFirstQuestionName = 0xC000 | DNSHeader::length;
constexpr std::uint16_t typeA = DNSRecordType::a;
constexpr std::uint16_t typeAAAA = DNSRecordType::aaaa;
// EDNS(0) OPT record: root owner, TYPE OPT, payload size 1232, TTL with the DO bit, no data.
constexpr std::array<std::uint8_t, 11> dnssecOKRecord{0x00, 0x00, DNSRecordType::optRaw, 0x04, 0xD0, 0x00,
                                                      0x00, 0x80, 0x00, 0x00, 0x00};

// What the reply builders need of a query.
struct QueryShape {
    DNSHeader header;
    std::size_t questionCount = 0;
    std::uint16_t firstQType = 0;
    std::uint16_t firstQClass = 0;
    // Both ends are offsets from the start of the message, so the header length stands for an
    // empty question section.
    std::size_t firstQuestionEnd = DNSWireCodec::headerLength;
    std::size_t questionSectionEnd = DNSWireCodec::headerLength;
};

// Steps over one record and returns the offset after its data. With a null record it makes the
// same bounds checks but stores nothing, so a walk without a packet rejects the same truncated
// records.
std::size_t readRecord(const DNSWireReader& reader, std::size_t offset, DNSResourceRecord* record) {
    const auto name = reader.readName(offset, record ? &record->name : nullptr);
    if (!name.ok())
        throw name.error();
    const std::size_t fixed = name.value;
    const auto type = reader.u16(fixed);
    const auto recordClass = reader.u16(fixed + 2);
    const auto ttl = reader.u32(fixed + 4);
    const auto rdLength = reader.u16(fixed + 8);
    if (!type || !recordClass || !ttl || !rdLength)
        throw DNSWireError::truncatedResourceRecord();
    const std::size_t rdataStart = fixed + DNSWireReader::recordFixedLength;
    // The record's own length field is not relied on until the reader confirms that this many
    // bytes exist.
    const auto rdata = reader.bytes(rdataStart, *rdLength);
    if (!rdata)
        throw DNSWireError::truncatedResourceRecord();
    if (record) {
        record->typeRaw = *type;
        record->classRaw = *recordClass;
        record->ttl = *ttl;
        record->rdata.assign(rdata->begin(), rdata->end());
        // The formatter gets the whole message and an offset, not just the data bytes, because
        // names inside record data may be compressed and point back to earlier parts of the
        // message.
        record->formattedValue = DNSWireCodec::formatRData(*type, reader.message(), rdataStart, *rdLength);
    }
    return rdataStart + *rdLength;
}

// Reads a record section; untilEnd stops quietly where the message ends.
std::size_t readSection(const DNSWireReader& reader, std::size_t offset, std::uint16_t count, bool untilEnd,
                        std::vector<DNSResourceRecord>* records) {
    // The count comes from the message and may be far too high. With 110 bytes left and 11 as the
    // smallest record, a count of 65535 reserves 11 entries. The subtraction needs offset to be
    // within the message, which holds after the successful reads before it.
    if (records)
        records->reserve(std::min<std::size_t>(count, (reader.size() - offset) / minimumRecordLength + 1));
    for (std::size_t i = 0; i < count; ++i) {
        // This applies just between records: a message that ends inside a record still throws from
        // readRecord.
        if (untilEnd && offset >= reader.size())
            break;
        if (records) {
            offset = readRecord(reader, offset, &records->emplace_back());
        } else {
            offset = readRecord(reader, offset, nullptr);
        }
    }
    return offset;
}

// One pass over the whole message with the rules of parse, so that every builder fails
// exactly where parse fails; fills packet when given.
QueryShape walkMessage(std::span<const std::uint8_t> message, DNSPacket* packet) {
    const DNSWireReader reader(message);
    // The dereferenced header reads below depend on this check.
    if (reader.size() < DNSWireCodec::headerLength)
        throw DNSWireError::packetTooShort(reader.size());

    QueryShape shape;
    DNSHeader& header = shape.header;
    header.id = *reader.u16(DNSHeader::idOffset);
    header.flags = *reader.u16(DNSHeader::flagsOffset);
    header.qdCount = *reader.u16(DNSHeader::qdCountOffset);
    header.anCount = *reader.u16(DNSHeader::anCountOffset);
    header.nsCount = *reader.u16(DNSHeader::nsCountOffset);
    header.arCount = *reader.u16(DNSHeader::arCountOffset);

    std::size_t offset = DNSWireCodec::headerLength;
    if (packet) {
        packet->questions.reserve(
            std::min<std::size_t>(header.qdCount, (reader.size() - offset) / minimumQuestionLength + 1));
    }
    for (std::size_t i = 0; i < header.qdCount; ++i) {
        // The pointer is used within this round alone, since a later emplace_back could move the
        // elements.
        DNSQuestion* question = packet ? &packet->questions.emplace_back() : nullptr;
        const auto name = reader.readName(offset, question ? &question->name : nullptr);
        if (!name.ok())
            throw name.error();
        const auto qType = reader.u16(name.value);
        const auto qClass = reader.u16(name.value + 2);
        if (!qType || !qClass)
            throw DNSWireError::truncatedQuestion();
        offset = name.value + DNSWireReader::questionFixedLength;
        if (question) {
            question->qTypeRaw = *qType;
            question->qClassRaw = *qClass;
        }
        // Replies with one answer need the end of the first question, which differs from the
        // section end when the query holds several.
        if (i == 0) {
            shape.firstQType = *qType;
            shape.firstQClass = *qClass;
            shape.firstQuestionEnd = offset;
        }
    }
    shape.questionCount = header.qdCount;
    shape.questionSectionEnd = offset;

    // The answers must all be present, while the authority and additional sections may hold fewer
    // records than their counts say. The order is fixed, as each section starts where the previous
    // one ended.
    offset = readSection(reader, offset, header.anCount, false, packet ? &packet->answers : nullptr);
    offset = readSection(reader, offset, header.nsCount, true, packet ? &packet->authorities : nullptr);
    readSection(reader, offset, header.arCount, true, packet ? &packet->additionals : nullptr);

    // The header is stored last; if the walk throws earlier, the packet is left partly filled, and
    // parse never returns it.
    if (packet) {
        packet->header = header;
        packet->questionSectionEndOffset = shape.questionSectionEnd;
    }
    return shape;
}

// Count must match the family, because inet_pton writes 4 bytes for AF_INET and 16 for AF_INET6
// into the array.
template <std::size_t Count>
std::optional<std::array<std::uint8_t, Count>> parseAddress(int family, std::string_view text) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(text);
    // inet_pton stops at a NUL; text with one inside is not an address.
    if (trimmed.find('\0') != std::string::npos)
        return std::nullopt;
    std::array<std::uint8_t, Count> bytes{};
    if (inet_pton(family, trimmed.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

// Header and the query's question bytes; answers follow.
std::vector<std::uint8_t> startReply(std::span<const std::uint8_t> query, const QueryShape& shape,
                                     std::uint16_t flags, std::size_t questionEnd, std::uint16_t qdCount,
                                     std::uint16_t anCount, std::size_t answerLength) {
    std::vector<std::uint8_t> reply;
    // questionEnd is measured from the message start, so it already includes the header.
    reply.reserve(questionEnd + answerLength);
    // For a standard query with recursion desired (0x0100), a reply with the response and
    // recursion available flags comes out as 0x8180.
    const auto replyFlags = static_cast<std::uint16_t>((shape.header.flags & replyFlagsKeptFromQuery) | flags);
    // Authority and additional counts stay zero, since nothing from those sections of the query,
    // such as its OPT record, is copied.
    const std::array<std::uint8_t, DNSHeader::length> header{
        static_cast<std::uint8_t>(shape.header.id >> 8), static_cast<std::uint8_t>(shape.header.id),
        static_cast<std::uint8_t>(replyFlags >> 8),      static_cast<std::uint8_t>(replyFlags),
        static_cast<std::uint8_t>(qdCount >> 8),         static_cast<std::uint8_t>(qdCount),
        static_cast<std::uint8_t>(anCount >> 8),         static_cast<std::uint8_t>(anCount),
        0, 0, 0, 0};
    reply.insert(reply.end(), header.begin(), header.end());
    // The questions are copied byte for byte, so the client gets its names back exactly as it
    // spelled them. qdCount must be the number of questions that end at questionEnd.
    const auto questions =
        query.subspan(DNSWireCodec::headerLength, questionEnd - DNSWireCodec::headerLength);
    reply.insert(reply.end(), questions.begin(), questions.end());
    return reply;
}

constexpr std::size_t answerLength(std::size_t rdataLength) {
    // The 2 is the name pointer that stands in for the owner name. An A record takes 2 + 10 + 4 =
    // 16 bytes.
    return 2 + DNSWireReader::recordFixedLength + rdataLength;
}

void appendAnswer(const QueryShape& shape, std::uint32_t ttl, std::span<const std::uint8_t> rdata,
                  std::vector<std::uint8_t>& reply) {
    // The pointer is valid in the reply because startReply leaves the first question at the same
    // offset it had in the query.
    DNSWireCodec::appendUInt16(pointerToFirstQuestionName, reply);
    DNSWireCodec::appendUInt16(shape.firstQType, reply);
    DNSWireCodec::appendUInt16(shape.firstQClass, reply);
    DNSWireCodec::appendUInt32(ttl, reply);
    // The data length is a 16-bit field; the callers here pass 4 or 16 bytes.
    DNSWireCodec::appendUInt16(static_cast<std::uint16_t>(rdata.size()), reply);
    reply.insert(reply.end(), rdata.begin(), rdata.end());
}

// Replies with one answer carry only the first question: a reply with QDCOUNT 1 must hold
// exactly one question, whatever the query held.
std::vector<std::uint8_t> singleAnswerReply(std::span<const std::uint8_t> query, const QueryShape& shape,
                                            std::uint16_t flags, std::uint32_t ttl,
                                            std::optional<std::span<const std::uint8_t>> rdata) {
    // Without data the reply has an answer count of 0 and ttl goes unused.
    auto reply = startReply(query, shape, flags, shape.firstQuestionEnd, 1, rdata ? 1 : 0,
                            rdata ? answerLength(rdata->size()) : 0);
    if (rdata)
        appendAnswer(shape, ttl, *rdata, reply);
    return reply;
}

// Walks the entire query, not just its questions, so a broken record further on also throws before
// a reply is built.
QueryShape requireQuestion(std::span<const std::uint8_t> query) {
    QueryShape shape = walkMessage(query, nullptr);
    if (shape.questionCount == 0)
        throw DNSWireError::missingQuestion();
    return shape;
}

// The shape of a query already read; the view holds at least one question.
QueryShape shapeOf(const DNSQueryView& view) {
    if (!view.hasQuestion())
        throw DNSWireError::missingQuestion();
    return QueryShape{
        .header = view.header(),
        .questionCount = view.questionCount(),
        .firstQType = view.qTypeRaw(),
        .firstQClass = view.qClassRaw(),
        .firstQuestionEnd = view.firstQuestionEnd(),
        .questionSectionEnd = view.questionSectionEnd(),
    };
}

DNSWireCodec::LocalRewriteResponse rewriteReply(std::span<const std::uint8_t> query, const QueryShape& shape,
                                                std::string_view targetIP, std::uint32_t ttl) {
    DNSWireCodec::LocalRewriteResponse response;
    if (shape.firstQType == typeA) {
        if (const auto address = DNSWireCodec::parseIPv4Bytes(targetIP)) {
            response.wire = singleAnswerReply(query, shape, rewriteFlags, ttl, *address);
            // The IPv4 answer is reported as the trimmed input text, while the IPv6 one below is
            // formatted anew from its bytes, so different spellings of one address are reported
            // alike.
            response.answers.push_back(ZembUnicode::trimmingWhitespaceAndNewlines(targetIP));
            return response;
        }
    } else if (shape.firstQType == typeAAAA) {
        if (const auto address = DNSWireCodec::parseIPv6Bytes(targetIP)) {
            response.wire = singleAnswerReply(query, shape, rewriteFlags, ttl, *address);
            response.answers.push_back(DNSWireCodec::formatIPv6(*address));
            return response;
        }
    }
    response.wire = singleAnswerReply(query, shape, rewriteFlags, ttl, std::nullopt);
    return response;
}

std::vector<std::uint8_t> sinkholeReply(std::span<const std::uint8_t> query, const QueryShape& shape,
                                        DNSSinkholeAnswer::Value answer, std::uint32_t ttl) {
    // One block of zeros serves both families: A takes the first 4 bytes, AAAA all 16.
    static constexpr std::array<std::uint8_t, 16> zeroAddress{};
    if (answer == DNSSinkholeAnswer::nonExistentName)
        return singleAnswerReply(query, shape, sinkholeNXDomainFlags, ttl, std::nullopt);
    // Stays empty for other question types, which then get a successful reply without an answer.
    std::optional<std::span<const std::uint8_t>> rdata;
    if (shape.firstQType == typeA)
        rdata = std::span(zeroAddress).first(4);
    if (shape.firstQType == typeAAAA)
        rdata = std::span(zeroAddress);
    return singleAnswerReply(query, shape, sinkholeZeroIPFlags, ttl, rdata);
}

std::vector<std::uint8_t> errorReply(std::span<const std::uint8_t> query, const QueryShape& shape,
                                     DNSResponseCode rcode) {
    // Unlike the single-answer replies, this one returns all the questions, so the count and the
    // copied range both cover the full section. SERVFAIL (2) sets the low bits to 2.
    return startReply(query, shape, static_cast<std::uint16_t>(errorFlags | rcode.rawValue()),
                      shape.questionSectionEnd, static_cast<std::uint16_t>(shape.questionCount), 0, 0);
}

}  // namespace

DNSPacket DNSWireCodec::parse(std::span<const std::uint8_t> message) {
    DNSPacket packet;
    walkMessage(message, &packet);
    return packet;
}

DNSWireCodec::DecodedName DNSWireCodec::decodeDomainName(std::span<const std::uint8_t> message,
                                                         std::size_t offset) {
    DecodedName decoded;
    const auto name = DNSWireReader(message).readName(offset, &decoded.name);
    if (!name.ok())
        throw name.error();
    decoded.nextOffset = name.value;
    return decoded;
}

std::pair<DNSResourceRecord, std::size_t> DNSWireCodec::decodeResourceRecord(
    std::span<const std::uint8_t> message, std::size_t offset) {
    DNSResourceRecord record;
    // The message is passed whole, so that a compressed owner name can be followed to an earlier
    // offset.
    const std::size_t next = readRecord(DNSWireReader(message), offset, &record);
    return {std::move(record), next};
}

// Writes each label behind its length byte and ends with a zero byte: "example.com" becomes 7,
// "example", 3, "com", 0, which is 13 bytes. A name that normalizes to nothing is encoded as the
// root, a single zero.
std::vector<std::uint8_t> DNSWireCodec::encodeDomainName(std::string_view name) {
    const std::string normalized = DNSNameNormalization::normalized(name);
    if (normalized.empty())
        return {0};

    std::string_view text = normalized;
    std::vector<std::uint8_t> wire;
    // The first length byte and the closing zero are the 2 extra bytes; each dot between labels
    // gives its place to a length byte.
    wire.reserve(text.size() + 2);
    while (true) {
        const std::size_t dot = text.find('.');
        // When no dot is left, dot is npos and substr takes the whole remainder as the last label.
        const std::string_view label = text.substr(0, dot);
        // An empty label, as in "a..b", would write a zero length and end the name early. A length
        // above 63 would run into the top bits that mark compression pointers.
        if (label.empty() || label.size() > maxLabelLength)
            throw DNSWireError::invalidDomainName(std::string(name));
        wire.push_back(static_cast<std::uint8_t>(label.size()));
        wire.insert(wire.end(), label.begin(), label.end());
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    wire.push_back(0);
    // Checked once the closing zero is in, because the limit covers the complete encoded form.
    if (wire.size() > maxEncodedNameLength)
        throw DNSWireError::invalidDomainName(std::string(name));
    return wire;
}

std::vector<std::uint8_t> DNSWireCodec::buildQuery(std::uint16_t id, std::string_view domain,
                                                   DNSRecordType recordType, std::uint16_t qClass,
                                                   bool recursionDesired, bool enableDNSSECDO) {
    const auto name = encodeDomainName(domain);
    std::vector<std::uint8_t> query;
    // For "example.com" this is 12 + 13 + 4 = 29 bytes, or 40 with the 11-byte OPT record.
    query.reserve(headerLength + name.size() + DNSWireReader::questionFixedLength +
                  (enableDNSSECDO ? dnssecOKRecord.size() : 0));
    appendUInt16(id, query);
    appendUInt16(recursionDesired ? 0x0100 : 0x0000, query);
    appendUInt16(1, query);
    appendUInt16(0, query);
    appendUInt16(0, query);
    // This additional count and the append at the end depend on the same flag and must change
    // together.
    appendUInt16(enableDNSSECDO ? 1 : 0, query);
    query.insert(query.end(), name.begin(), name.end());
    appendUInt16(recordType.rawValue(), query);
    appendUInt16(qClass, query);
    if (enableDNSSECDO)
        query.insert(query.end(), dnssecOKRecord.begin(), dnssecOKRecord.end());
    return query;
}

DNSWireCodec::LocalRewriteResponse DNSWireCodec::buildLocalRewriteResponse(
    std::span<const std::uint8_t> query, std::string_view targetIP, std::uint32_t ttl) {
    return rewriteReply(query, requireQuestion(query), targetIP, ttl);
}

// The view must have been read from these same query bytes, because its offsets are used to copy
// the questions out of them.
DNSWireCodec::LocalRewriteResponse DNSWireCodec::buildLocalRewriteResponse(std::span<const std::uint8_t> query,
                                                                           const DNSQueryView& view,
                                                                           std::string_view targetIP,
                                                                           std::uint32_t ttl) {
    return rewriteReply(query, shapeOf(view), targetIP, ttl);
}

std::vector<std::uint8_t> DNSWireCodec::buildSinkholeResponse(std::span<const std::uint8_t> query,
                                                              DNSSinkholeAnswer::Value answer, std::uint32_t ttl) {
    return sinkholeReply(query, requireQuestion(query), answer, ttl);
}

// Takes the offsets from the view, which has to belong to this query, and throws when the view
// holds no question.
std::vector<std::uint8_t> DNSWireCodec::buildSinkholeResponse(std::span<const std::uint8_t> query,
                                                              const DNSQueryView& view,
                                                              DNSSinkholeAnswer::Value answer, std::uint32_t ttl) {
    return sinkholeReply(query, shapeOf(view), answer, ttl);
}

// Returns nothing where the other builders throw, both for a query that breaks the parsing rules
// and for one without a question, since there is then no question to send back.
std::optional<std::vector<std::uint8_t>> DNSWireCodec::buildErrorResponse(std::span<const std::uint8_t> query,
                                                                          DNSResponseCode rcode) {
    QueryShape shape;
    try {
        shape = walkMessage(query, nullptr);
    } catch (const DNSWireError&) {
        return std::nullopt;
    }
    if (shape.questionCount == 0)
        return std::nullopt;
    return errorReply(query, shape, rcode);
}

// With a view the missing question is thrown as an error instead of being returned as an empty
// result.
std::vector<std::uint8_t> DNSWireCodec::buildErrorResponse(std::span<const std::uint8_t> query,
                                                           const DNSQueryView& view, DNSResponseCode rcode) {
    return errorReply(query, shapeOf(view), rcode);
}

// Picks the lifetime in order: the smallest answer TTL, then for NXDOMAIN the TTL of the first
// authority record, then the default. The chosen value is then clamped.
std::uint32_t DNSWireCodec::extractMinTTL(const DNSPacket& packet, std::uint32_t defaultTTL,
                                          std::uint32_t minTTL, std::uint32_t maxTTL) {
    // min(max(x, lo), hi), also when lo > hi.
    const auto clamp = [](std::uint32_t value, std::uint32_t low, std::uint32_t high) {
        // The upper bound is applied last and wins when the bounds cross: low 600 and high 300
        // give 300. std::clamp is undefined for such bounds.
        return std::min(std::max(value, low), high);
    };
    // A TTL with its top bit set counts as 0 (RFC 2181 section 8).
    const auto readable = [](std::uint32_t ttl) { return ttl & 0x80000000u ? 0 : ttl; };
    // Answers take precedence over the response code. TTLs of 300 and 60 with a minTTL of 120 give
    // 120.
    if (!packet.answers.empty()) {
        std::uint32_t smallest = readable(packet.answers.front().ttl);
        for (const auto& answer : packet.answers)
            smallest = std::min(smallest, readable(answer.ttl));
        return clamp(smallest, minTTL, maxTTL);
    }
    if (packet.header.rawRCode() == DNSResponseCode::nxDomain) {
        // Negative answers are kept at most five minutes, whatever maxTTL says.
        const std::uint32_t ttl =
            packet.authorities.empty() ? defaultTTL : readable(packet.authorities.front().ttl);
        // An authority TTL of 3600 becomes 300, and a minTTL above 300 also ends at 300.
        return clamp(ttl, minTTL, 300);
    }
    // Reached by replies without answers whose code is not NXDOMAIN; their authority records are
    // not consulted.
    return clamp(defaultTTL, minTTL, maxTTL);
}

// Works on a copy and leaves the caller's bytes alone. A message too short to hold an ID comes
// back unchanged.
std::vector<std::uint8_t> DNSWireCodec::patchTransactionID(std::span<const std::uint8_t> message,
                                                           std::uint16_t newID) {
    std::vector<std::uint8_t> patched(message.begin(), message.end());
    if (patched.size() >= 2) {
        patched[0] = static_cast<std::uint8_t>(newID >> 8);
        patched[1] = static_cast<std::uint8_t>(newID & 0xFF);
    }
    return patched;
}

std::optional<std::array<std::uint8_t, 4>> DNSWireCodec::parseIPv4Bytes(std::string_view text) {
    return parseAddress<4>(AF_INET, text);
}

std::optional<std::array<std::uint8_t, 16>> DNSWireCodec::parseIPv6Bytes(std::string_view text) {
    return parseAddress<16>(AF_INET6, text);
}

void DNSWireCodec::appendUInt16(std::uint16_t value, std::vector<std::uint8_t>& buffer) {
    // High byte first, the network order DNS uses: 0x0102 is written as 01, 02.
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void DNSWireCodec::appendUInt32(std::uint32_t value, std::vector<std::uint8_t>& buffer) {
    // The shift runs 24, 16, 8, 0 and must be signed: the loop ends when it reaches -8, which an
    // unsigned counter could not express.
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer.push_back(static_cast<std::uint8_t>(value >> shift));
}
