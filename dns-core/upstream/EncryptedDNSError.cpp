/*
 * Builds the errors of an encrypted DNS exchange together with their English text. Each factory
 * fills only the fields its kind uses, and the private constructor composes the description once,
 * so that what() can later return a pointer into the stored string without allocating or throwing.
 */
#include "dns-core/upstream/EncryptedDNSError.hpp"

#include <utility>

namespace {

std::string describe(EncryptedDNSError::Kind kind, const std::string& detail, int statusCode) {
    using Kind = EncryptedDNSError::Kind;
    // There is no default case, so compilers that check enum switches can point out a kind added
    // without a text. The return after the switch covers a value outside the enum.
    switch (kind) {
        case Kind::invalidEndpoint:
            return "Invalid encrypted DNS endpoint: " + detail;
        case Kind::missingEndpoint:
            return "No " + detail + " is set for the custom upstream.";
        case Kind::httpError:
            return "DoH server returned HTTP " + std::to_string(statusCode) + ".";
        case Kind::transportError:
            return "DNS transport failed: " + detail;
        case Kind::emptyResponse:
            return "Upstream DNS server returned an empty payload.";
        case Kind::timeout:
            return "Encrypted DNS query timed out.";
        case Kind::malformedFraming:
            return "Malformed RFC 7858 DNS-over-TLS length framing.";
        case Kind::malformedResponse:
            return "Upstream DNS server returned a malformed reply: " + detail;
    }
    return "Encrypted DNS error.";
}

}  // namespace

// The description is built from the members, not the parameters, because detail has been moved
// from by then. This relies on description_ being declared last in the class, as members are
// initialized in order of declaration.
EncryptedDNSError::EncryptedDNSError(Kind kind, std::string detail, int statusCode)
    : kind_(kind),
      detail_(std::move(detail)),
      statusCode_(statusCode),
      description_(describe(kind_, detail_, statusCode_)) {}

EncryptedDNSError EncryptedDNSError::invalidEndpoint(std::string endpoint) {
    return {Kind::invalidEndpoint, std::move(endpoint), 0};
}

EncryptedDNSError EncryptedDNSError::missingEndpoint(std::string what) {
    return {Kind::missingEndpoint, std::move(what), 0};
}

EncryptedDNSError EncryptedDNSError::httpError(int statusCode) {
    return {Kind::httpError, {}, statusCode};
}

EncryptedDNSError EncryptedDNSError::transportError(std::string platformDescription) {
    return {Kind::transportError, std::move(platformDescription), 0};
}

EncryptedDNSError EncryptedDNSError::malformedResponse(std::string parseErrorDescription) {
    return {Kind::malformedResponse, std::move(parseErrorDescription), 0};
}
