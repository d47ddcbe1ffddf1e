#include "dns-core/wire/DNSUDPTruncation.hpp"

#include <algorithm>
#include <optional>

#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace {

constexpr std::uint16_t typeOPT = 41;
constexpr std::uint8_t truncationBit = 0x02;  // in the first flags byte

// The offset past `count` questions from offset, or nothing when one cannot be read.
std::optional<std::size_t> skipQuestions(const DNSWireReader& reader, std::size_t offset, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto name = reader.readName(offset, nullptr);
        if (!name.ok() || !reader.contains(name.value, 4))
            return std::nullopt;
        offset = name.value + 4;
    }
    return offset;
}

}  // namespace

std::size_t DNSUDPTruncation::payloadLimit(std::span<const std::uint8_t> query) {
    const DNSWireReader reader(query);
    // The OPT record sits in the additional section; most queries have none.
    if (reader.size() < DNSWireCodec::headerLength || *reader.u16(10) == 0)
        return classicLimit;
    auto offset = skipQuestions(reader, DNSWireCodec::headerLength, *reader.u16(4));
    if (!offset)
        return classicLimit;
    const std::size_t records = std::size_t{*reader.u16(6)} + *reader.u16(8) + *reader.u16(10);
    const std::size_t firstAdditional = std::size_t{*reader.u16(6)} + *reader.u16(8);
    for (std::size_t i = 0; i < records; ++i) {
        const auto name = reader.readName(*offset, nullptr);
        if (!name.ok())
            return classicLimit;
        const auto type = reader.u16(name.value);
        const auto payload = reader.u16(name.value + 2);
        const auto rdLength = reader.u16(name.value + 8);
        if (!type || !payload || !rdLength)
            return classicLimit;
        if (i >= firstAdditional && *type == typeOPT)
            return std::clamp<std::size_t>(*payload, classicLimit, datagramLimit);
        *offset = name.value + 10 + *rdLength;
    }
    return classicLimit;
}

std::vector<std::uint8_t> DNSUDPTruncation::truncated(std::span<const std::uint8_t> reply) {
    const DNSWireReader reader(reply);
    if (reader.size() < DNSWireCodec::headerLength)
        return {reply.begin(), reply.end()};
    std::uint16_t questionCount = *reader.u16(4);
    auto questionEnd = skipQuestions(reader, DNSWireCodec::headerLength, questionCount);
    if (!questionEnd) {
        questionCount = 0;
        questionEnd = DNSWireCodec::headerLength;
    }
    std::vector<std::uint8_t> result(reply.begin(),
                                     reply.begin() + static_cast<std::ptrdiff_t>(*questionEnd));
    result[2] |= truncationBit;
    result[4] = static_cast<std::uint8_t>(questionCount >> 8);
    result[5] = static_cast<std::uint8_t>(questionCount & 0xFF);
    std::fill(result.begin() + 6, result.begin() + 12, std::uint8_t{0});
    return result;
}

std::vector<std::uint8_t> DNSUDPTruncation::fitted(std::vector<std::uint8_t> reply, std::size_t limit) {
    if (reply.size() <= limit)
        return reply;
    return truncated(reply);
}
