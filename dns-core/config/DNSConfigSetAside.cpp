/*
 * Carries set-aside changes as two whole configurations, because a three-way merge needs both to
 * tell what changed. Applying and combining both go through that merge, while encoding and
 * decoding turn the pair into JSON text and back.
 */
#include "dns-core/config/DNSConfigSetAside.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

using nlohmann::json;

std::optional<ZembDNSConfig> DNSConfigSetAside::appliedTo(const ZembDNSConfig& onto) const {
    if (const std::optional<DNSConfigMerge> merge = mergedInto(onto))
        return merge->merged;
    return std::nullopt;
}

std::optional<DNSConfigMerge> DNSConfigSetAside::mergedInto(const ZembDNSConfig& onto) const {
    // `onto` goes last, as theirs, so its value stands in a conflict.
    return DNSConfigMerge::of(base, changed, onto);
}

DNSConfigSetAside DNSConfigSetAside::followedBy(const DNSConfigSetAside& newer) const {
    // Base and time come from `newer`; only `changed` is rebuilt. If the older took
    // cacheMaxEntries from 500 to 1000 and the newer from 500 to 2000, the merge meets 2000
    // instead of 500, so 2000 stands.
    DNSConfigSetAside both = newer;
    // The older changes on what the newer session would have written: where both changed
    // the same thing, the newer stands.
    if (const auto withOlder = appliedTo(newer.changed))
        both.changed = *withOlder;
    return both;
}

std::optional<std::string> DNSConfigSetAside::encoded() const {
    try {
        return ZembJSON::pretty(
            json{{"setAsideAt", ZembISO8601::format(setAsideAt)}, {"base", base}, {"changed", changed}});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DNSConfigSetAside> DNSConfigSetAside::decoded(const std::string& text) {
    const std::optional<json> parsed = ZembJSON::parse(text);
    if (!parsed || !parsed->is_object() || !parsed->contains("base") || !parsed->contains("changed"))
        return std::nullopt;
    try {
        DNSConfigSetAside setAside{.base = decodeZembDNSConfig(parsed->at("base"), nullptr),
                                   .changed = decodeZembDNSConfig(parsed->at("changed"), nullptr),
                                   .setAsideAt = {}};
        // The time is optional: when missing or unparsable it stays at the clock's epoch, and the
        // changes still load.
        if (const auto at = parsed->find("setAsideAt"); at != parsed->end() && at->is_string())
            if (const auto time = ZembISO8601::parse(at->get<std::string>()))
                setAside.setAsideAt = *time;
        return setAside;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
