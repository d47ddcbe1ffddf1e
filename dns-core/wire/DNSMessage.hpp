#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/wire/DNSAnswerDisplay.hpp"
#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSResponseCode.hpp"

// The fixed 12-byte header, as it stands on the wire.
struct DNSHeader {
    // Where each field sits in a message, and the header's length.
    static constexpr std::size_t idOffset = 0;
    static constexpr std::size_t flagsOffset = 2;
    static constexpr std::size_t qdCountOffset = 4;
    static constexpr std::size_t anCountOffset = 6;
    static constexpr std::size_t nsCountOffset = 8;
    static constexpr std::size_t arCountOffset = 10;
    static constexpr std::size_t length = 12;

    // The flag bits.
    static constexpr std::uint16_t responseFlag = 0x8000;
    static constexpr std::uint16_t authoritativeFlag = 0x0400;
    static constexpr std::uint16_t truncatedFlag = 0x0200;
    static constexpr std::uint16_t recursionDesiredFlag = 0x0100;
    static constexpr std::uint16_t recursionAvailableFlag = 0x0080;
    static constexpr std::uint16_t authenticatedDataFlag = 0x0020;
    static constexpr std::uint16_t checkingDisabledFlag = 0x0010;
    static constexpr std::uint16_t opcodeMask = 0x7800;
    static constexpr std::uint16_t rcodeMask = 0x000F;

    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t qdCount = 0;
    std::uint16_t anCount = 0;
    std::uint16_t nsCount = 0;
    std::uint16_t arCount = 0;

    bool isResponse() const { return flags & responseFlag; }
    std::uint8_t opcode() const { return (flags & opcodeMask) >> 11; }
    bool isAuthoritative() const { return flags & authoritativeFlag; }
    bool isTruncated() const { return flags & truncatedFlag; }
    bool recursionDesired() const { return flags & recursionDesiredFlag; }
    bool recursionAvailable() const { return flags & recursionAvailableFlag; }
    bool isAuthenticatedData() const { return flags & authenticatedDataFlag; }
    std::uint8_t rawRCode() const { return flags & rcodeMask; }
    // RCODE values 6 to 15 read as servFail.
    DNSResponseCode responseCode() const;

    friend bool operator==(const DNSHeader&, const DNSHeader&) = default;
};

struct DNSQuestion {
    // Lower case, no trailing dot; the root is the empty text.
    std::string name;
    std::uint16_t qTypeRaw = 0;
    std::uint16_t qClassRaw = 0;

    std::optional<DNSRecordType> recordType() const { return DNSRecordType::fromRaw(qTypeRaw); }
    std::string typeName() const { return DNSRecordType::displayName(qTypeRaw); }

    friend bool operator==(const DNSQuestion&, const DNSQuestion&) = default;
};

struct DNSResourceRecord {
    // Lower case, no trailing dot; the root is the empty text.
    std::string name;
    std::uint16_t typeRaw = 0;
    std::uint16_t classRaw = 0;
    std::uint32_t ttl = 0;
    std::vector<std::uint8_t> rdata;
    // Presentation text of the data, made while the message is parsed.
    std::string formattedValue;

    std::optional<DNSRecordType> recordType() const { return DNSRecordType::fromRaw(typeRaw); }
    std::string typeName() const { return DNSRecordType::displayName(typeRaw); }
    // A display row with a fresh random id.
    DNSAnswerDisplay displayEntry() const;

    friend bool operator==(const DNSResourceRecord&, const DNSResourceRecord&) = default;
};

struct DNSPacket {
    // Counts as declared, not as parsed.
    DNSHeader header;
    std::vector<DNSQuestion> questions;
    std::vector<DNSResourceRecord> answers;
    std::vector<DNSResourceRecord> authorities;
    std::vector<DNSResourceRecord> additionals;
    // Just past the last question; 12 when there is none.
    std::size_t questionSectionEndOffset = DNSHeader::length;

    // The first question, or null.
    const DNSQuestion* primaryQuestion() const { return questions.empty() ? nullptr : &questions.front(); }

    friend bool operator==(const DNSPacket&, const DNSPacket&) = default;
};
