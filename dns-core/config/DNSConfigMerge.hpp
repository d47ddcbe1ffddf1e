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
        set,      // a value: shieldEnabled, the upstream (one choice), the WireGuard selection
        added,    // an entry of a list: a rewrite, a remote list, a Wi-Fi rule, a line
        changed,  // an entry with the same id (a rewrite: or the same name), edited
        removed,
    };
    enum class Outcome : std::uint8_t {
        made,         // theirs had what base had there: the change is made
        alreadyMade,  // theirs already has what the user wanted
        overtaken,    // another program changed or removed it too: theirs stands
    };

    std::string setting;  // the key in config.json: "cacheMaxEntries", "remoteSubscriptions"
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
    // For an entry edited in one field, that field's key ("isEnabled", "targetIP",
    // "domainPattern"), `value` then the field's new value and `entry` the name it had;
    // empty for anything else.
    std::string field;

    // As the settings name it, by what changed: "Rewrite printer.lan → 10.0.0.6", "Remote list
    // Ads switched off", "Cache size → 1000"; an overtaken change says what stands: "Not applied: Rewrite
    // printer.lan → 10.0.0.6; another program set 10.0.0.7 instead".
    std::string localizedText(ZembLanguage language) const;

    bool operator==(const DNSConfigKeptChange&) const = default;
};

// A three-way merge of configurations: what changed from `base` to `mine`, made onto
// `theirs`. Values key by key (the upstream whole: its fields make one choice); lists of
// records entry by entry, by id, and rewrites also by name as zembdns-cli keeps them (one
// rule a name: a rule the tool replaced under a new id is the same rule; a chain of renames
// is made in the order it needs); lists of lines line by line. A change to something
// another program changed too is not made: theirs stands and the change says so. Whatever
// the user did not change stays as theirs has it. What only the program writes (the schema
// version, a remote list's count, time and error of its last download) is no one's change:
// theirs's stands and it is not listed. Ids stay unique, no two rewrites share a name, and
// the WireGuard selection names a profile that is there.
struct DNSConfigMerge {
    ZembDNSConfig merged;
    // Every change of the user's, in the order of config.json's keys.
    std::vector<DNSConfigKeptChange> changes;

    // Nothing when a configuration does not encode (an invalid id) or the result does
    // not read as one.
    static std::optional<DNSConfigMerge> of(const ZembDNSConfig& base, const ZembDNSConfig& mine,
                                            const ZembDNSConfig& theirs);
    // Whether `mine` differs from `base` in more than what only the program writes (the
    // schema version, a remote list's download record): a change someone made.
    static bool changesSettings(const ZembDNSConfig& base, const ZembDNSConfig& mine);
};
