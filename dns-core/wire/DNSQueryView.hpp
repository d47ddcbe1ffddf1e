#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dns-core/wire/DNSMessage.hpp"

// What the engine needs of a client's query, read once: the header, the first question
// with its name normalised, the EDNS(0) payload size and DNSSEC bits, and where the
// questions end. Only the header and the question section are decoded; the records
// after them are stepped over in place to find the OPT record, never decoded, so a
// query costs what its question costs. Plain value: any thread.
class DNSQueryView {
public:
    // Nothing when the header or a question cannot be read, or when the first question's
    // name is longer than a name may be (255 bytes in wire form). A query with no question
    // reads, with questionCount() 0.
    static std::optional<DNSQueryView> read(std::span<const std::uint8_t> message);

    const DNSHeader& header() const { return header_; }
    bool isResponse() const { return header_.isResponse(); }
    std::size_t questionCount() const { return header_.qdCount; }
    bool hasQuestion() const { return header_.qdCount > 0; }

    // The first question's name as decoded: lower case, no trailing dot. What the log
    // shows.
    const std::string& name() const { return name_; }
    // The same in the one form the rule engines compare (DNSNameNormalization::normalized).
    std::string_view normalizedName() const { return normalized_ ? std::string_view(*normalized_) : name_; }
    // The name as the cache keys it (dots at either end stripped).
    std::string_view cacheName() const;
    std::uint16_t qTypeRaw() const { return qType_; }
    std::uint16_t qClassRaw() const { return qClass_; }

    // Just past the first question, and past the last one; 12 when there is none.
    std::size_t firstQuestionEnd() const { return firstQuestionEnd_; }
    std::size_t questionSectionEnd() const { return questionSectionEnd_; }

    // The payload size of the first OPT record in the additional section, as sent.
    std::optional<std::uint16_t> ednsPayloadSize() const { return ednsPayloadSize_; }
    // The DO bit of the (last) OPT record, and the header's CD bit.
    bool dnssecOK() const { return dnssecOK_; }
    bool checkingDisabled() const { return (header_.flags & DNSHeader::checkingDisabledFlag) != 0; }

private:
    DNSHeader header_;
    std::string name_;
    std::optional<std::string> normalized_;  // only when it differs from name_
    std::uint16_t qType_ = 0;
    std::uint16_t qClass_ = 0;
    std::size_t firstQuestionEnd_ = DNSHeader::length;
    std::size_t questionSectionEnd_ = DNSHeader::length;
    std::optional<std::uint16_t> ednsPayloadSize_;
    bool dnssecOK_ = false;
};
