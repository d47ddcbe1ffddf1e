#include "dns-core/config/DNSConfigSetAside.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

using nlohmann::json;

bool contains(const json& list, const json& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// `onto` with what changed from `base` to `changed`: objects key by key, lists entry by
// entry (an entry edited counts as one removed and one added), any other value whole.
void merge(json& onto, const json& base, const json& changed) {
    if (base == changed)
        return;
    if (onto.is_object() && base.is_object() && changed.is_object()) {
        for (const auto& [key, value] : base.items())
            if (!changed.contains(key))
                onto.erase(key);
        for (const auto& [key, value] : changed.items()) {
            if (!base.contains(key) || !onto.contains(key))
                onto[key] = value;
            else
                merge(onto[key], base[key], value);
        }
        return;
    }
    if (onto.is_array() && base.is_array() && changed.is_array()) {
        json kept = json::array();
        for (const json& item : onto)
            if (!contains(base, item) || contains(changed, item))
                kept.push_back(item);
        for (const json& item : changed)
            if (!contains(base, item) && !contains(kept, item))
                kept.push_back(item);
        onto = std::move(kept);
        return;
    }
    onto = changed;
}

}  // namespace

std::optional<ZembDNSConfig> DNSConfigSetAside::appliedTo(const ZembDNSConfig& onto) const {
    try {
        json result = onto;
        merge(result, json(base), json(changed));
        return decodeZembDNSConfig(result, nullptr);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DNSConfigSetAside DNSConfigSetAside::followedBy(const DNSConfigSetAside& newer) const {
    DNSConfigSetAside both = newer;
    // The older changes on what the newer session would have written, then the newer
    // session's own on top, where both touched a value.
    if (const auto withOlder = appliedTo(newer.changed))
        if (const auto withNewer = newer.appliedTo(*withOlder))
            both.changed = *withNewer;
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
        if (const auto at = parsed->find("setAsideAt"); at != parsed->end() && at->is_string())
            if (const auto time = ZembISO8601::parse(at->get<std::string>()))
                setAside.setAsideAt = *time;
        return setAside;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
