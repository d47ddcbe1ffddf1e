#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An upstream's URL read into its parts, without an HTTP library: "scheme://[userinfo@]
// host[:port][/path][?query][#fragment]". It accepts what libcurl's URL parser accepts
// for such URLs, refusing some nonsense curl lets through: port 0, a "%" in a host name, a
// scheme not starting with a letter, "scheme:/host" with one slash. Dot segments of the
// path are removed.
struct DNSUpstreamURL {
    std::string scheme;                   // as written
    std::optional<std::string> userinfo;  // before "@", when there is one
    std::string host;                     // as written, an IPv6 literal in brackets (zone dropped)
    std::optional<std::string> zoneID;    // of an IPv6 literal, "%25" dropped
    std::optional<std::uint16_t> port;    // when the URL names one
    std::string path = "/";               // never empty
    std::optional<std::string> query;     // after "?", when there is one
    std::optional<std::string> fragment;  // after "#", when there is one

    static std::optional<DNSUpstreamURL> parse(std::string_view text);

    // The host without the brackets of an IPv6 literal.
    std::string hostWithoutBrackets() const;
    // The port named, or the scheme's own (443 for https, 80 for http, else 0).
    std::uint16_t effectivePort() const;
    bool schemeIs(std::string_view lowerCaseScheme) const;

    // The URL written out again: scheme lower-cased, the rest as read.
    std::string text() const;
    // The URL with "item" appended to its query ("?item", or "&item" after what is there).
    std::string appendingQueryItem(std::string_view item) const;
};
