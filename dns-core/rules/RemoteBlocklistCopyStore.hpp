#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dns-core/rules/ParsedBlocklistRules.hpp"

// The last good download of each subscribed list, kept in the data folder so that a list
// keeps blocking after a restart without network, and so that zembdns-cli judges a name
// as the shield does. One file per subscription, "remote-lists/<id>.rules": two comment
// lines (the marker "# ZembDNS copy of a downloaded blocklist, sealed" and "# fetched <ISO
// 8601 UTC>"), then the rules in the engine's own grammar ("=name", "||name^", "@@=name",
// "@@||name^", each name valid, in its normal form and once), then a closing line
// "# end <rule count> rules, sha256 <hex>" over every byte before it. Every rule the list
// grammar gives is written, and reads back as the same rule. A copy under that marker is
// read only when it is exactly that: a truncated file (also one cut at a line's end,
// before its closing line), a line of any other form (a hosts line, "*.name"), a wrong
// count or checksum make it damaged, never a smaller or larger list.
// The previous release's marker, "# ZembDNS copy of a downloaded blocklist", is the one
// exception: under it a copy reads without the closing line (the previous release wrote
// none; the two header lines and rule lines alone, each ending with a newline) or with a
// closing line that matches (a build between the releases wrote that). It reads
// (`Copy::previousForm`), and its one writer, the application, writes it again at once in
// the current form. Such a copy cut at a line's end cannot be told from a whole one: it
// reads with fewer rules, never with another one.
// Written whole and atomically through ".<id>.rules.partial", 0600 in a 0700 folder, as
// config.json; neither the folder nor a file in it is followed when it is a link.
//
// Saves and loads of different ids may run on any thread; the caller keeps one id's
// writes in order (the application downloads one list at a time).
class RemoteBlocklistCopyStore final {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Copy {
        ParsedBlocklistRules rules;
        TimePoint fetchedAt;  // whole seconds
        // Under the previous release's marker (with or without the closing line): to be
        // saved again in the current form.
        bool previousForm = false;
    };

    // A copy larger than this is not read (a 15 MiB download gives far less).
    static constexpr std::size_t maximumFileSize = 64u << 20;

    // `dataDirectory` is the folder of config.json; nothing is created until a save.
    explicit RemoteBlocklistCopyStore(std::filesystem::path dataDirectory);

    const std::filesystem::path& folder() const { return folder_; }
    // The file of subscription `id`, or nothing for an id that is not a UUID's text (a
    // hand-edited config.json must not name a path).
    std::optional<std::filesystem::path> fileFor(std::string_view id) const;

    // Throws ZembFileError (also when the folder is a link or no folder), or
    // std::invalid_argument for an id that is not a UUID.
    void save(std::string_view id, const ParsedBlocklistRules& rules, TimePoint fetchedAt) const;

    // What is stored for one id: the copy, or why a file that is there is not one
    // ("it ends inside line 7 (cut short)"), or neither when there is none.
    struct Reading {
        std::optional<Copy> copy;
        std::optional<std::string> problem;
    };
    Reading read(std::string_view id) const;
    // The stored copy, or nothing when there is none or it does not read as one.
    std::optional<Copy> load(std::string_view id) const { return read(id).copy; }
    // Never throws; a missing file is no error.
    void remove(std::string_view id) const noexcept;
    // Removes the temporary files a save killed midway left (".<id>.rules.partial", a
    // name only they have); only while no save of this folder runs (the application,
    // before its first download). Never throws.
    void sweepAbandonedTemporaryFiles() const noexcept;

    // The file's text for `rules` fetched at `fetchedAt`, and back.
    static std::string encode(const ParsedBlocklistRules& rules, TimePoint fetchedAt);
    static std::optional<Copy> decode(std::string_view text);
    // decode() with the reason of a refusal in `problem`.
    static std::optional<Copy> decode(std::string_view text, std::string& problem);

private:
    std::filesystem::path folder_;
};
