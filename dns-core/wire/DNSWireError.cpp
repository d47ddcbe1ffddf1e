/*
 * Builds the wire-format error and its English text. Both constructors and every factory end in
 * the private three-argument constructor, which stores the kind, number and name and then renders
 * the text once, so what() only returns a pointer to finished text and has nothing to allocate.
 */
#include "dns-core/wire/DNSWireError.hpp"

#include <utility>

DNSWireError DNSWireError::invalidDomainName(std::string name) {
    return {Kind::invalidDomainName, 0, std::move(name)};
}

DNSWireError::DNSWireError(Kind kind, std::size_t value) : DNSWireError(kind, value, std::string()) {}

DNSWireError::DNSWireError(Kind kind, std::size_t value, std::string domainName)
    : kind_(kind), value_(value), domainName_(std::move(domainName)) {
    // Must run after the other members are set, because description() reads all three of them. The
    // pointer from what() refers to this string.
    description_ = description();
}

std::string DNSWireError::description() const {
    const std::string number = std::to_string(value_);
    switch (kind_) {
        case Kind::packetTooShort:
            return "DNS packet too short (" + number + " bytes).";
        case Kind::invalidLabelLength:
            return "Invalid DNS label length (" + number + ").";
        case Kind::labelOutOfBounds:
            return "DNS label extends past packet boundary at offset " + number + ".";
        case Kind::compressionPointerOutOfBounds:
            return "DNS compression pointer targets out-of-bounds offset " + number + ".";
        case Kind::compressionLoopDetected:
            return "DNS compression pointer loop detected at offset " + number + ".";
        case Kind::invalidDomainName:
            return "Invalid domain name '" + domainName_ + "'.";
        case Kind::truncatedQuestion:
            return "DNS question section is truncated.";
        case Kind::truncatedResourceRecord:
            return "DNS resource record section is truncated.";
        case Kind::missingQuestion:
            return "DNS packet contains no question entry.";
        case Kind::nameTooLong:
            return "DNS name longer than 255 bytes at offset " + number + ".";
    }
    // Reached only when kind_ holds no listed enumerator. The switch has no default, so compilers
    // can warn about a new kind without a text.
    return "DNS wire error.";
}
