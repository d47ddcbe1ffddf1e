#pragma once

#include <cstddef>
#include <string>

#include "dns-core/config/NetworkProfileKind.hpp"

struct ZembDNSConfig;

// What applying a network profile changes in the settings a user notices: the upstream
// and the number of enabled blocklist categories. The studio's toast, the profile
// buttons and `zembdns-cli profile` all say it from this one record.
struct NetworkProfileChange {
    // The upstreams by name; each carries its protocol only where the names alone would
    // read the same ("Cloudflare (DoH (POST))" → "Cloudflare (DoT (TLS:853))").
    std::string upstreamFrom;
    std::string upstreamTo;
    bool upstreamChanged = false;
    std::size_t categoriesFrom = 0;
    std::size_t categoriesTo = 0;
    bool categoriesChanged = false;

    static NetworkProfileChange between(const ZembDNSConfig& before, const ZembDNSConfig& after);
    // What applying `kind` to `config` would change, before it is applied.
    static NetworkProfileChange ofApplying(const ZembDNSConfig& config, NetworkProfileKind kind);

    // "upstream Cloudflare → Quad9 · categories 4 → 3", or "… (unchanged)" for a part that
    // stays; English, numbers in ASCII digits, as the command-line tool prints it.
    std::string englishText() const;
};
