/*
 * Builds rewrite rules and carries them and their address family to and from JSON. make() tidies
 * entered text and supplies a missing id, while from_json keeps the stored texts as they are,
 * except for the id, which it brings to canonical form. Neither judges the pattern or the target;
 * DNSRewriteEngine::ruleProblem does that.
 */
#include "dns-core/rules/DNSRewriteRule.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

std::string_view rawValue(DNSRewriteAddressFamily family) {
    // Everything but ipv4 reads as "ipv6", so a further family would need its own branch here and
    // in the inverse below.
    return family == DNSRewriteAddressFamily::ipv4 ? "ipv4" : "ipv6";
}

std::optional<DNSRewriteAddressFamily> dnsRewriteAddressFamilyFromRaw(std::string_view raw) {
    // The comparison is exact: "IPv4" gives nothing.
    if (raw == "ipv4")
        return DNSRewriteAddressFamily::ipv4;
    if (raw == "ipv6")
        return DNSRewriteAddressFamily::ipv6;
    return std::nullopt;
}

void to_json(nlohmann::json& json, DNSRewriteAddressFamily family) {
    json = rawValue(family);
}

void from_json(const nlohmann::json& json, DNSRewriteAddressFamily& family) {
    auto parsed = dnsRewriteAddressFamilyFromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown address family \"" + json.get<std::string>() + "\"");
    family = *parsed;
}

DNSRewriteRule DNSRewriteRule::make(std::string_view domainPattern, std::string_view targetIP,
                                    std::string_view note, bool isEnabled, std::optional<std::string> id) {
    // The values follow the member order of DNSRewriteRule. Four of them are strings, so a swapped
    // pair would still compile. A given id is taken unchecked.
    return DNSRewriteRule{
        id ? std::move(*id) : zembMakeUUID(),
        ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(domainPattern)),
        ZembUnicode::trimmingWhitespaceAndNewlines(targetIP),
        ZembUnicode::trimmingWhitespaceAndNewlines(note),
        isEnabled,
    };
}

void to_json(nlohmann::json& json, const DNSRewriteRule& rule) {
    // Checked before the braced list: GCC 12 leaks the list's finished elements when one throws.
    const std::string id = ZembJSON::writableUUID(rule.id);
    json = nlohmann::json{{"id", id},
                          {"domainPattern", rule.domainPattern},
                          {"targetIP", rule.targetIP},
                          {"note", rule.note},
                          {"isEnabled", rule.isEnabled}};
}

void from_json(const nlohmann::json& json, DNSRewriteRule& rule) {
    auto id = zembCanonicalUUID(json.at("id").get<std::string>());
    if (!id)
        ZembJSON::throwDecodingError(json, "Rewrite rule id is not a UUID: " + json.at("id").dump());
    const nlohmann::json& enabled = json.at("isEnabled");
    // Tested by hand so that a wrong type gives this message instead of the JSON library's own
    // type error.
    if (!enabled.is_boolean())
        ZembJSON::throwDecodingError(json, "Rewrite rule isEnabled is not a Boolean");
    // The new rule is complete before it is assigned, so a missing key or wrong type throws with
    // the caller's rule unchanged.
    rule = DNSRewriteRule{*id, json.at("domainPattern").get<std::string>(),
                          json.at("targetIP").get<std::string>(), json.at("note").get<std::string>(),
                          enabled.get<bool>()};
}
