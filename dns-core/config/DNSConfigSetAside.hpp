#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dns-core/config/DNSConfigMerge.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

// Changes the application could not write when it ended (another program held the writers'
// lock, and nobody was there to ask): kept as "config.json.unsaved" beside config.json until
// the user applies or discards them at a later start. They are kept as the configuration
// the application last read or wrote (`base`) and the one it would have written
// (`changed`), so that applying them later makes only what changed between the two, on
// whatever config.json holds by then: a change another program made meanwhile stays.
struct DNSConfigSetAside {
    static constexpr std::string_view fileName = "config.json.unsaved";

    ZembDNSConfig base;
    ZembDNSConfig changed;
    std::chrono::system_clock::time_point setAsideAt;

    // The changes from base to changed made onto `onto`, entry by entry (DNSConfigMerge):
    // one that another program overtook meanwhile is not made, and what the user never
    // changed stays as `onto` has it. Making them twice gives the same. Nothing when the
    // result does not read as a configuration.
    std::optional<ZembDNSConfig> appliedTo(const ZembDNSConfig& onto) const;
    // The same with every change and what became of it.
    std::optional<DNSConfigMerge> mergedInto(const ZembDNSConfig& onto) const;
    // These changes and `newer` ones in one: the changes of both, newer's where both
    // changed the same thing, as one set aside on `newer`'s base.
    DNSConfigSetAside followedBy(const DNSConfigSetAside& newer) const;

    // The file's text; nothing when a configuration cannot be written (an invalid id).
    std::optional<std::string> encoded() const;
    // Nothing when `text` is not such a file.
    static std::optional<DNSConfigSetAside> decoded(const std::string& text);
};
