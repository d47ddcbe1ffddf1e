#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/UpstreamConnectionPolicy.hpp"

class DNSOverHTTPSConnection;
struct DNSOverHTTPSOrigin;

// One DoH request as a shard holds it, from submission to its one completion. Where it
// goes and when it ends is its origin's connection policy's to say: it waits there for a
// connection, and is sent as up to two attempts at once (the first and a copy beside a
// doubtful one), each an HTTP/2 stream or the one HTTP/1.1 request of its connection.
struct DNSOverHTTPSExchange {
    DNSOverHTTPSTransport::Request request;
    DNSOverHTTPSTransport::Completion completion;
    std::string_view path;  // within request.url
    DNSOverHTTPSOrigin* origin = nullptr;
    // How its origin's policy knows it: a number of its shard's, never taken again (an
    // address would be, while the policy may still hold a stale entry of the old one).
    UpstreamConnectionPolicy::QueryID id = 0;
    unsigned sends = 0;  // attempts sent to a server
    // Taken by the shard (steady clock, real time): its deadline runs from here.
    std::chrono::steady_clock::time_point submitted{};
    // Given up by its policy while still waiting, too late for a reply to come in time; it
    // ends at its deadline.
    bool withdrawn = false;

    // One attempt on one connection, and its reply as it arrives.
    struct Attempt {
        DNSOverHTTPSExchange* exchange = nullptr;  // none: an HTTP/1.1 reply nobody waits for
        DNSOverHTTPSConnection* connection = nullptr;
        std::int32_t streamID = -1;
        std::size_t slot = 0;  // its place in the connection's list
        std::size_t bodyOffset = 0;
        int status = 0;
        std::size_t headerBytes = 0;
        std::vector<std::uint8_t> reply;
        // Set when the reply broke a limit; the stream is reset and this is the error.
        std::exception_ptr failure;

        void reset() {
            connection = nullptr;
            streamID = -1;
            bodyOffset = 0;
            status = 0;
            headerBytes = 0;
            reply.clear();
            failure = nullptr;
        }
    };
    Attempt attempts[2];
    // The refusal the server sent last: the error once the policy gives the request up for it.
    std::exception_ptr refusal;

    // The shard's list of live exchanges, oldest first.
    DNSOverHTTPSExchange* older = nullptr;
    DNSOverHTTPSExchange* newer = nullptr;

    DNSOverHTTPSExchange() {
        for (Attempt& attempt : attempts)
            attempt.exchange = this;
    }
    DNSOverHTTPSExchange(const DNSOverHTTPSExchange&) = delete;
    DNSOverHTTPSExchange& operator=(const DNSOverHTTPSExchange&) = delete;

};
