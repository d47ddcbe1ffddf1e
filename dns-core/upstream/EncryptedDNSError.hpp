#pragma once

#include <exception>
#include <string>

// Why an upstream exchange over DoH or DoT failed. English only: the texts go to the
// query log, the lookup result and error output, not through the catalogs.
class EncryptedDNSError : public std::exception {
public:
    enum class Kind {
        invalidEndpoint,
        // The custom upstream has no address for the protocol: detail names what is missing.
        missingEndpoint,
        httpError,
        transportError,
        emptyResponse,
        timeout,
        malformedFraming,
        // The upstream's reply is not a DNS message; carries the codec's description.
        malformedResponse,
    };

    // The endpoint text as configured.
    static EncryptedDNSError invalidEndpoint(std::string endpoint);
    // "DoT host" or "DoH URL".
    static EncryptedDNSError missingEndpoint(std::string what);
    static EncryptedDNSError httpError(int statusCode);
    // The description of the system's, OpenSSL's or Asio's own error.
    static EncryptedDNSError transportError(std::string platformDescription);
    // A transport's error for the queries it still held when its resolver went.
    static EncryptedDNSError resolverShutDown() { return transportError("the resolver was shut down"); }
    static EncryptedDNSError emptyResponse() { return {Kind::emptyResponse, {}, 0}; }
    static EncryptedDNSError timeout() { return {Kind::timeout, {}, 0}; }
    static EncryptedDNSError malformedFraming() { return {Kind::malformedFraming, {}, 0}; }
    static EncryptedDNSError malformedResponse(std::string parseErrorDescription);

    Kind kind() const { return kind_; }
    // The endpoint, platform or parse error text; empty for the kinds without one.
    const std::string& detail() const { return detail_; }
    // The status of httpError; 0 otherwise.
    int statusCode() const { return statusCode_; }

    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const EncryptedDNSError& lhs, const EncryptedDNSError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.detail_ == rhs.detail_ && lhs.statusCode_ == rhs.statusCode_;
    }

private:
    EncryptedDNSError(Kind kind, std::string detail, int statusCode);

    Kind kind_;
    std::string detail_;
    int statusCode_;
    std::string description_;
};
