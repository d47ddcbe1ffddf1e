#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

// One change of a user's, made from a configuration read earlier (`base`) to the one the
// user wanted (`mine`), and what becomes of it on the configuration as it is now
// (`theirs`, which another program may have changed meanwhile).
struct DNSConfigKeptChange {
    enum class Kind : std::uint8_t {
        set,      // a value: shieldEnabled, upstream.customDoHURL, the WireGuard selection
        added,    // an entry of a list: a rewrite, a remote list, a Wi-Fi rule, a line
        changed,  // an entry with the same id (a rewrite: or the same name), edited
        removed,
    };
    enum class Outcome : std::uint8_t {
        made,         // theirs had what base had there: the change is made
        alreadyMade,  // theirs already has what the user wanted
        overtaken,    // another program changed or removed it too: theirs stands
    };

    std::string setting;  // the key in config.json, a nested one with its parent: "upstream.customDoTPort"
    std::string
        entry;  // which entry: a rewrite's pattern, a list's or profile's name, a line; empty for a value
    Kind kind = Kind::set;
    // The user's value as shown (a rewrite's address, "true", a profile's name); nothing
    // when the change removes or clears it.
    std::optional<std::string> value;
    Outcome outcome = Outcome::made;
    // Overtaken: what stands instead, shown as `value` is; nothing when another program
    // removed the entry or cleared the value.
    std::optional<std::string> standing;

    // "Rewrite printer.lan → 10.0.0.6", "Shield off"; an overtaken change says what stands:
    // "Not applied: Rewrite printer.lan → 10.0.0.6; another program set 10.0.0.7 instead".
    std::string localizedText(ZembLanguage language) const;

    bool operator==(const DNSConfigKeptChange&) const = default;
};

// A three-way merge of configurations: what changed from `base` to `mine`, made onto
// `theirs`. Values key by key (a nested record's too); lists of records entry by entry, by
// id, and rewrites also by name as zembdns-cli keeps them (one rule a name: a rule the tool
// replaced under a new id is the same rule); lists of lines line by line. A change to
// something another program changed too is not made: theirs stands and the change says
// so. Whatever the user did not change stays as theirs has it. Ids stay unique and no two
// rewrites share a name.
struct DNSConfigMerge {
    ZembDNSConfig merged;
    // Every change of the user's, in the order of config.json's keys.
    std::vector<DNSConfigKeptChange> changes;

    // Nothing when a configuration does not encode (an invalid id) or the result does
    // not read as one.
    static std::optional<DNSConfigMerge> of(const ZembDNSConfig& base, const ZembDNSConfig& mine,
                                            const ZembDNSConfig& theirs);
};
