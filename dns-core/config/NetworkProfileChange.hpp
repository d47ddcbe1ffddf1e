#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/SinkholeMode.hpp"

struct ZembDNSConfig;

// What applying a network profile changes: every setting a profile sets (the upstream,
// the enabled blocklist categories and the sinkhole mode), before and after. The studio's
// toast, the popover's line, the profile buttons' tooltips and `zembdns-cli profile` all
// say it from this one record.
struct NetworkProfileChange {
    // The upstreams by name; each carries its protocol only where the names alone would
    // read the same ("Cloudflare (DoH (POST))" → "Cloudflare (DoT (TLS:853))").
    std::string upstreamFrom;
    std::string upstreamTo;
    bool upstreamChanged = false;
    // The upstream after by its name alone, and its protocol as the status lines show it
    // ("DoT (TLS:853)").
    std::string upstreamNameTo;
    std::string protocolTo;
    std::size_t categoriesFrom = 0;
    std::size_t categoriesTo = 0;
    bool categoriesChanged = false;
    std::set<BlocklistCategory> enabledCategoriesTo;
    SinkholeMode sinkholeFrom;
    SinkholeMode sinkholeTo;
    bool sinkholeChanged = false;

    static NetworkProfileChange between(const ZembDNSConfig& before, const ZembDNSConfig& after);
    // What applying `kind` to `config` would change, before it is applied.
    static NetworkProfileChange ofApplying(const ZembDNSConfig& config, NetworkProfileKind kind);

    // The answer a sinkhole gives, by the name that reads the same in every language:
    // "0.0.0.0", "NXDOMAIN".
    static std::string_view sinkholeName(SinkholeMode mode);

    // "upstream Cloudflare → Quad9 · categories 4 → 3 · sinkhole NXDOMAIN → 0.0.0.0":
    // the upstream and the categories always ("… (unchanged)" when they stay), the
    // sinkhole when it changes; English, numbers in ASCII digits, as the command-line tool
    // prints it.
    std::string englishText() const;
    // The same in `language`, its numbers in the language's number system.
    std::string localizedText(ZembLanguage language) const;
    // What the profile sets, one setting a line, as a profile button's tooltip says it.
    std::string localizedSettings(ZembLanguage language) const;
};
