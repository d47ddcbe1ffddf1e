#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dns-core/wire/DNSQueryView.hpp"

// What the loopback listeners hand each accepted query to. The listeners hold their
// handler weakly and take a strong reference only while they call it.
class DNSQueryHandler {
public:
    using Reply = std::optional<std::vector<std::uint8_t>>;
    // Runs exactly once, on any thread, with the reply bytes or nothing for no reply.
    using ReplyCompletion = std::function<void(Reply)>;

    virtual ~DNSQueryHandler() = default;

    // The query bytes are valid only during the call.
    virtual void handleQuery(std::span<const std::uint8_t> query, std::string clientAddress,
                             ReplyCompletion completion) = 0;
    // The same for a query the listener has already read (its truncation check needs the
    // view too), so that it is read once; by default the view is not used.
    virtual void handleReadQuery(const DNSQueryView& view, std::span<const std::uint8_t> query,
                             std::string clientAddress, ReplyCompletion completion) {
        (void)view;
        handleQuery(query, std::move(clientAddress), std::move(completion));
    }
};
