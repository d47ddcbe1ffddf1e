/*
 * Creates Wi-Fi rules, supplies the starting set and converts rules to and from JSON. Only make
 * trims the pattern; decoding keeps it as stored and does not call entryProblem itself.
 */
#include "dns-core/config/WiFiProfileRule.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

WiFiProfileRule WiFiProfileRule::make(std::optional<std::string> id, std::string_view ssidPattern,
                                      NetworkProfileKind profileKind, bool isEnabled) {
    return WiFiProfileRule{id ? std::move(*id) : zembMakeUUID(),
                           ZembUnicode::trimmingWhitespaceAndNewlines(ssidPattern), profileKind, isEnabled};
}

// Order matters where the first matching wildcard rule decides: "Office Guest" fits both *Guest*
// and *Office*, and the earlier public café rule takes it.
std::vector<WiFiProfileRule> WiFiProfileRule::defaultRules() {
    return {
        make(std::nullopt, "*Starbucks*", NetworkProfileKind::publicCafe, true),
        make(std::nullopt, "*Airport*", NetworkProfileKind::publicCafe, true),
        make(std::nullopt, "*Guest*", NetworkProfileKind::publicCafe, true),
        make(std::nullopt, "*Office*", NetworkProfileKind::office, true),
        make(std::nullopt, "*Corp*", NetworkProfileKind::office, true),
    };
}

void to_json(nlohmann::json& json, const WiFiProfileRule& rule) {
    // Checked before the braced list: GCC 12 leaks the list's finished elements when one throws.
    const std::string id = ZembJSON::writableUUID(rule.id);
    json = nlohmann::json{
        {"id", id},
        {"ssidPattern", rule.ssidPattern},
        {"profileKind", rule.profileKind},
        {"isEnabled", rule.isEnabled},
    };
}

void from_json(const nlohmann::json& json, WiFiProfileRule& rule) {
    using namespace ZembJSONReader;
    // The members are read in the order listed, and the rule is assigned only once all four are
    // there, so a read that throws leaves it unchanged.
    rule = WiFiProfileRule{
        uuid(member(json, "id")),
        required<std::string>(json, "ssidPattern"),
        required<NetworkProfileKind>(json, "profileKind"),
        required<bool>(json, "isEnabled"),
    };
}

// Judges the trimmed pattern, so spaces or line breaks alone count as blank, while a lone "*" is
// accepted.
std::optional<std::string> WiFiProfileRule::entryProblem(std::string_view ssidPattern) {
    if (ZembUnicode::trimmingWhitespaceAndNewlines(ssidPattern).empty())
        return std::string("its network name pattern is blank");
    return std::nullopt;
}
