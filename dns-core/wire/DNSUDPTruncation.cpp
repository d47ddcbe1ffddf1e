/*
 * Works out how many bytes a client can take over UDP and cuts longer replies down to header and
 * questions. clientLimit gathers the size and EDNS facts from the query, so that fitted can later
 * work from the reply and those values alone. A reply within the limit passes through untouched.
 */
#include "dns-core/wire/DNSUDPTruncation.hpp"

#include <algorithm>
#include <optional>

#include "dns-core/wire/DNSMessage.hpp"
#include "dns-core/wire/DNSQueryView.hpp"
#include "dns-core/wire/DNSReplyEDNS.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace {

// The offset past `count` questions from offset, or nothing when one cannot be read.
std::optional<std::size_t> skipQuestions(const DNSWireReader& reader, std::size_t offset, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto name = reader.readName(offset, nullptr);
        if (!name.ok() || !reader.contains(name.value, DNSWireReader::questionFixedLength))
            return std::nullopt;
        offset = name.value + DNSWireReader::questionFixedLength;
    }
    return offset;
}

}  // namespace

std::size_t DNSUDPTruncation::payloadLimit(std::span<const std::uint8_t> query) {
    const auto view = DNSQueryView::read(query);
    return view ? payloadLimit(*view) : classicLimit;
}

std::size_t DNSUDPTruncation::payloadLimit(const DNSQueryView& query) {
    const auto payload = query.ednsPayloadSize();
    // An announced size of 100 counts as 512, and 65535 as 65507.
    return payload ? std::clamp<std::size_t>(*payload, classicLimit, datagramLimit) : classicLimit;
}

std::vector<std::uint8_t> DNSUDPTruncation::truncated(std::span<const std::uint8_t> reply) {
    const DNSWireReader reader(reply);
    // There are no complete flags or counts to edit in such a reply, and the reads and writes
    // below need a full header.
    if (reader.size() < DNSHeader::length)
        return {reply.begin(), reply.end()};
    std::uint16_t questionCount = *reader.u16(DNSHeader::qdCountOffset);
    auto questionEnd = skipQuestions(reader, DNSHeader::length, questionCount);
    // Count and copied bytes must agree, so one unreadable question drops them all and the count
    // becomes zero.
    if (!questionEnd) {
        questionCount = 0;
        questionEnd = DNSHeader::length;
    }
    std::vector<std::uint8_t> result(reply.begin(),
                                     reply.begin() + static_cast<std::ptrdiff_t>(*questionEnd));
    // Flags are stored high byte first, and TC lies in that first byte.
    result[DNSHeader::flagsOffset] |= static_cast<std::uint8_t>(DNSHeader::truncatedFlag >> 8);
    result[DNSHeader::qdCountOffset] = static_cast<std::uint8_t>(questionCount >> 8);
    result[DNSHeader::qdCountOffset + 1] = static_cast<std::uint8_t>(questionCount & 0xFF);
    // No answer, authority or additional records follow.
    std::fill(result.begin() + DNSHeader::anCountOffset, result.begin() + DNSHeader::length, std::uint8_t{0});
    return result;
}

std::vector<std::uint8_t> DNSUDPTruncation::fitted(std::vector<std::uint8_t> reply, std::size_t limit) {
    if (reply.size() <= limit)
        return reply;
    return truncated(reply);
}

DNSUDPTruncation::ClientLimit DNSUDPTruncation::clientLimit(const DNSQueryView& query) {
    return ClientLimit{.payload = payloadLimit(query),
                       .edns = query.ednsPayloadSize().has_value(),
                       .dnssecOK = query.dnssecOK()};
}

std::vector<std::uint8_t> DNSUDPTruncation::fitted(std::vector<std::uint8_t> reply, const ClientLimit& limit) {
    if (reply.size() <= limit.payload)
        return reply;
    auto result = truncated(reply);
    // The record goes on after truncation, because truncated() clears the additional count that
    // has to include it.
    if (limit.edns)
        DNSReplyEDNS::appendOwnRecord(result, limit.dnssecOK);
    return result;
}
