#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"

class DNSOverHTTPSConnection;
struct DNSOverHTTPSOrigin;

// One DoH request as a shard holds it, from submission to its one completion: waiting in
// its origin's queue, then on a connection (an HTTP/2 stream or the one HTTP/1.1
// request), and once more after a lost connection.
struct DNSOverHTTPSExchange {
    using Clock = std::chrono::steady_clock;

    DNSOverHTTPSTransport::Request request;
    DNSOverHTTPSTransport::Completion completion;
    Clock::time_point deadline;
    std::string_view path;  // within request.url
    DNSOverHTTPSOrigin* origin = nullptr;
    // Sent once already, on a connection that was lost under it.
    bool retried = false;
    // When it first went out, and, once moved off a connection given up, the moment since
    // which a connection must have shown life to carry it.
    Clock::time_point firstSent = Clock::time_point::max();
    Clock::time_point needsLifeSince = Clock::time_point::min();

    // On a connection: which one, its stream, and its place in the connection's list.
    DNSOverHTTPSConnection* connection = nullptr;
    std::int32_t streamID = -1;
    std::size_t slot = 0;
    bool sent = false;
    Clock::time_point sentAt{};
    std::size_t bodyOffset = 0;

    // The reply as it arrives.
    int status = 0;
    std::size_t headerBytes = 0;
    std::vector<std::uint8_t> reply;
    // Set when the reply broke a limit; the stream is reset and this is the error.
    std::exception_ptr failure;

    // HTTP/1.1 cannot ask a server whether it is alive: a copy of a request that waits
    // long races it on another connection, and whichever is answered first answers the
    // request. A copy has no completion of its own and ends quietly otherwise.
    DNSOverHTTPSExchange* copy = nullptr;
    DNSOverHTTPSExchange* copyOf = nullptr;

    // The shard's list of live exchanges, oldest (soonest deadline) first.
    DNSOverHTTPSExchange* older = nullptr;
    DNSOverHTTPSExchange* newer = nullptr;
};
