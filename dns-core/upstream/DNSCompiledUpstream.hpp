#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dns-core/upstream/DNSProtocolMode.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"

// What a query needs of its upstream, worked out once when the configuration changes
// (EncryptedDNSResolver::compile), never per query: the cache scope, the DoH URL with
// its authority's resolve or connect-to entry, or the DoT address list. Immutable.
struct DNSCompiledUpstream {
    DNSProtocolMode protocolMode;
    // "dot:host:port" or "doh:<URL>"; see EncryptedDNSResolver::cacheScope.
    std::string cacheScope;
    // Set when no query can be sent (an unusable URL or endpoint): what each one fails with.
    std::optional<EncryptedDNSError> failure;

    // DoH. POST sends to url; GET to url + the query's Base64URL text + urlSuffix, as
    // libcurl would have rebuilt it with the "dns" item appended.
    std::string url;
    std::string urlSuffix;
    std::string resolveEntry;    // CURLOPT_RESOLVE, or ""
    std::string connectToEntry;  // CURLOPT_CONNECT_TO, or ""

    // DoT.
    std::string dotHost;
    std::uint16_t dotPort = 0;
    std::vector<std::pair<std::string, std::uint16_t>> dotAddresses;  // instead of resolving dotHost
};
