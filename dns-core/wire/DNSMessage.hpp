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
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t qdCount = 0;
    std::uint16_t anCount = 0;
    std::uint16_t nsCount = 0;
    std::uint16_t arCount = 0;

    bool isResponse() const { return flags & 0x8000; }
    std::uint8_t opcode() const { return (flags >> 11) & 0xF; }
    bool isAuthoritative() const { return flags & 0x0400; }
    bool isTruncated() const { return flags & 0x0200; }
    bool recursionDesired() const { return flags & 0x0100; }
    bool recursionAvailable() const { return flags & 0x0080; }
    bool isAuthenticatedData() const { return flags & 0x0020; }
    std::uint8_t rawRCode() const { return flags & 0xF; }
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
    std::size_t questionSectionEndOffset = 12;

    // The first question, or null.
    const DNSQuestion* primaryQuestion() const { return questions.empty() ? nullptr : &questions.front(); }

    friend bool operator==(const DNSPacket&, const DNSPacket&) = default;
};
