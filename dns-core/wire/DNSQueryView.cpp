/*
 * Reads a query in one pass over the message: the header, then the questions, then a walk over the
 * records in search of OPT. A failure in the header or the questions gives no view at all, while a
 * failure in the walk just ends it and keeps what was found so far. The offset reached by each
 * step is where the next one starts, so the order of the steps is fixed.
 */
#include "dns-core/wire/DNSQueryView.hpp"

#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace {

constexpr std::size_t maximumNameLength = 255;  // in wire form, RFC 1035 2.3.4
constexpr std::uint32_t ednsDNSSECOKBit = 0x8000;  // in the OPT record's TTL field

// The wire length of a name readName accepted, pointers followed.
std::size_t wireLength(std::span<const std::uint8_t> message, std::size_t offset) {
    std::size_t length = 0;
    while (true) {
        const std::uint8_t byte = message[offset];
        if (byte == 0)
            return length + 1;
        if (byte >= 0xC0) {
            // The low six bits and the next byte form the target, so C0 0C continues at offset 12.
            // The pointer itself adds nothing to the length.
            offset = static_cast<std::size_t>(byte & 0x3F) << 8 | message[offset + 1];
            continue;
        }
        length += 1 + byte;
        offset += 1 + byte;
    }
}

// Whether normalising the decoded name would change it: it is plain ASCII without white
// space or dots at either end (decoding already lower-cased it).
bool isNormalized(std::string_view name) {
    if (name.empty())
        return true;
    for (const char c : name) {
        // Full Unicode lower-casing might change such a character, so the name goes through
        // normalisation even if it comes out the same.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    const auto edge = [](char c) { return c == '.' || c == ' ' || (c >= '\t' && c <= '\r'); };
    return !edge(name.front()) && !edge(name.back());
}

}  // namespace

std::optional<DNSQueryView> DNSQueryView::read(std::span<const std::uint8_t> message) {
    const DNSWireReader reader(message);
    if (reader.size() < DNSHeader::length)
        return std::nullopt;
    DNSQueryView view;
    DNSHeader& header = view.header_;
    // The size check above guarantees all twelve bytes, which is why these reads are dereferenced
    // without a test.
    header.id = *reader.u16(DNSHeader::idOffset);
    header.flags = *reader.u16(DNSHeader::flagsOffset);
    header.qdCount = *reader.u16(DNSHeader::qdCountOffset);
    header.anCount = *reader.u16(DNSHeader::anCountOffset);
    header.nsCount = *reader.u16(DNSHeader::nsCountOffset);
    header.arCount = *reader.u16(DNSHeader::arCountOffset);

    std::size_t offset = DNSHeader::length;
    for (std::size_t i = 0; i < header.qdCount; ++i) {
        const bool first = i == 0;
        // Later questions are read without keeping their names, just to check them and find where
        // they end.
        const auto name = reader.readName(offset, first ? &view.name_ : nullptr);
        if (!name.ok())
            return std::nullopt;
        if (first && wireLength(message, offset) > maximumNameLength)
            return std::nullopt;
        const auto qType = reader.u16(name.value);
        const auto qClass = reader.u16(name.value + 2);
        if (!qType || !qClass)
            return std::nullopt;
        offset = name.value + DNSWireReader::questionFixedLength;
        if (first) {
            view.qType_ = *qType;
            view.qClass_ = *qClass;
            view.firstQuestionEnd_ = offset;
        }
    }
    view.questionSectionEnd_ = offset;
    if (!isNormalized(view.name_))
        view.normalized_ = DNSNameNormalization::normalized(view.name_);

    // The OPT record, stepping over the records before it; a record that cannot be
    // stepped over ends the search.
    if (header.arCount == 0)
        return view;
    // With 2 answers and 1 authority record this is 3, so an OPT type among records 0 to 2 is
    // ignored.
    const std::size_t firstAdditional = std::size_t{header.anCount} + header.nsCount;
    const std::size_t records = firstAdditional + header.arCount;
    for (std::size_t i = 0; i < records; ++i) {
        const auto fixed = reader.skipName(offset);
        if (!fixed)
            break;
        const auto type = reader.u16(*fixed);
        const auto recordClass = reader.u16(*fixed + 2);
        const auto ttl = reader.u32(*fixed + 4);
        const auto rdLength = reader.u16(*fixed + 8);
        if (!type || !recordClass || !ttl || !rdLength)
            break;
        if (i >= firstAdditional && *type == DNSRecordType::optRaw) {
            // The walk goes on after an OPT record: the first one sets the size, whereas the DO
            // bit is overwritten by each later one.
            if (!view.ednsPayloadSize_)
                view.ednsPayloadSize_ = *recordClass;
            view.dnssecOK_ = (*ttl & ednsDNSSECOKBit) != 0;
        }
        offset = *fixed + DNSWireReader::recordFixedLength + *rdLength;
    }
    return view;
}

std::string_view DNSQueryView::cacheName() const {
    // The result points into name_, so it must not outlive this object or a change to it. An empty
    // name, or one of dots alone, gives an empty view.
    std::string_view name = name_;
    const std::size_t start = name.find_first_not_of('.');
    if (start == std::string_view::npos)
        return {};
    return name.substr(start, name.find_last_not_of('.') + 1 - start);
}
