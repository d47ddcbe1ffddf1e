#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a DoH request goes, read from its URL and its curl-style resolve and connect-to
// entries: the server's name (checked against its certificate), what to connect to
// instead of resolving it, and the request's path. Requests with the same origin key
// share connections.
struct DNSOverHTTPSTarget {
    struct Endpoint {
        std::string address;  // an address literal
        std::uint16_t port = 0;
    };

    // "https://authority/path?query": the authority as written (the origin's key) and the
    // path with its query ("/" when the URL has none). Nothing when the URL is not https
    // or has no host.
    struct Parts {
        std::string_view authority;
        std::string_view path;
    };
    static std::optional<Parts> split(std::string_view url);
    // The key requests sharing connections share: the authority from split() with the
    // request's resolve and connect-to entries.
    static std::string key(std::string_view authority, std::string_view resolveEntry, std::string_view connectToEntry);

    // The origin of an authority taken from split(), with the entries its requests carry.
    static std::optional<DNSOverHTTPSTarget> make(std::string_view authority, std::string_view resolveEntry,
                                                  std::string_view connectToEntry);

    std::string host;  // without brackets
    std::uint16_t port = 443;
    // The :authority / Host value: host, bracketed when IPv6, and the port unless 443.
    std::string authority;
    // Connect to these, in order, instead of resolving host; empty: resolve host.
    std::vector<Endpoint> endpoints;
    bool hostIsAddress = false;
};
