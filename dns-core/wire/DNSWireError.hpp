#pragma once

#include <cstddef>
#include <exception>
#include <string>

// Why a DNS message could not be read or a name could not be written. The numeric
// payload is the byte count, the offending length byte or the offset, depending on the
// kind; invalidDomainName carries the name exactly as the caller gave it.
class DNSWireError : public std::exception {
public:
    enum class Kind {
        packetTooShort,
        invalidLabelLength,
        labelOutOfBounds,
        compressionPointerOutOfBounds,
        compressionLoopDetected,
        invalidDomainName,
        truncatedQuestion,
        truncatedResourceRecord,
        missingQuestion,
        // A decoded name longer than 255 bytes in wire form (RFC 1035 section 2.3.4).
        nameTooLong,
    };

    // For the kinds with a number; invalidDomainName has its own factory.
    DNSWireError(Kind kind, std::size_t value);

    static DNSWireError packetTooShort(std::size_t byteCount) { return {Kind::packetTooShort, byteCount}; }
    static DNSWireError invalidLabelLength(std::size_t lengthByte) {
        return {Kind::invalidLabelLength, lengthByte};
    }
    static DNSWireError labelOutOfBounds(std::size_t offset) { return {Kind::labelOutOfBounds, offset}; }
    static DNSWireError compressionPointerOutOfBounds(std::size_t offset) {
        return {Kind::compressionPointerOutOfBounds, offset};
    }
    static DNSWireError compressionLoopDetected(std::size_t offset) {
        return {Kind::compressionLoopDetected, offset};
    }
    static DNSWireError invalidDomainName(std::string name);
    static DNSWireError truncatedQuestion() { return {Kind::truncatedQuestion, 0}; }
    static DNSWireError truncatedResourceRecord() { return {Kind::truncatedResourceRecord, 0}; }
    static DNSWireError missingQuestion() { return {Kind::missingQuestion, 0}; }
    // The offset of the length byte of the label that made the name too long.
    static DNSWireError nameTooLong(std::size_t offset) { return {Kind::nameTooLong, offset}; }

    Kind kind() const { return kind_; }
    // Byte count, length byte or offset; 0 for the kinds without a number.
    std::size_t value() const { return value_; }
    // The rejected name of invalidDomainName; empty otherwise.
    const std::string& domainName() const { return domainName_; }

    // English only: these texts go to logs and error output, not through the catalogs.
    std::string description() const;
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const DNSWireError& lhs, const DNSWireError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.value_ == rhs.value_ && lhs.domainName_ == rhs.domainName_;
    }

private:
    DNSWireError(Kind kind, std::size_t value, std::string domainName);

    Kind kind_;
    std::size_t value_;
    std::string domainName_;
    std::string description_;
};
