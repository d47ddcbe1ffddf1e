/*
 * Turns a subscribed list into JSON and back, supplies the starter lists, and judges whether a
 * name and an address make a list at all. Decoding reads the required keys with at(), so a missing
 * one throws, while the two optional keys may be absent or null. A present value of the wrong form
 * throws too, instead of falling back to a default. The entry check stands apart from the JSON
 * functions: decoding alone accepts an address such as "u".
 */
#include "dns-core/rules/RemoteBlocklistSubscription.hpp"

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// A missing key and a null both mean no date. Text that is not ISO 8601 throws, so a damaged date
// fails the whole decode instead of passing for a list that was never updated.
std::optional<std::chrono::system_clock::time_point> decodeOptionalDate(const nlohmann::json& json,
                                                                        const char* key) {
    if (!json.contains(key) || json.at(key).is_null())
        return std::nullopt;
    const nlohmann::json& value = json.at(key);
    auto date = ZembISO8601::parse(value.get<std::string>());
    if (!date)
        throw nlohmann::json::other_error::create(599, "Expected date string to be ISO8601-formatted.",
                                                  &value);
    return date;
}

}  // namespace

std::vector<RemoteBlocklistSubscription> RemoteBlocklistSubscription::suggestedPresets() {
    return {
        {.id = zembMakeUUID(),
         .name = "StevenBlack Unified Hosts",
         .urlString = "https://raw.githubusercontent.com/StevenBlack/hosts/master/hosts"},
        {.id = zembMakeUUID(),
         .name = "HaGeZi Multi NORMAL (Domains)",
         .urlString = "https://cdn.jsdelivr.net/gh/hagezi/dns-blocklists@latest/adblock/multi.txt"},
        {.id = zembMakeUUID(),
         .name = "Peter Lowe's Ad and Tracking Server List (Adblock)",
         .urlString = "https://pgl.yoyo.org/adservers/"
                      "serverlist.php?hostformat=adblockplus&showintro=0&mimetype=plaintext"},
    };
}

void to_json(nlohmann::json& json, const RemoteBlocklistSubscription& subscription) {
    // Checked before the braced list: GCC 12 leaks the list's finished elements when one throws.
    const std::string id = ZembJSON::writableUUID(subscription.id);
    json = nlohmann::json{
        {"id", id},
        {"name", subscription.name},
        {"urlString", subscription.urlString},
        {"isEnabled", subscription.isEnabled},
        {"ruleCount", subscription.ruleCount},
    };
    if (subscription.lastUpdated)
        json["lastUpdated"] = ZembISO8601::format(*subscription.lastUpdated);
    if (subscription.lastError)
        json["lastError"] = *subscription.lastError;
}

void from_json(const nlohmann::json& json, RemoteBlocklistSubscription& subscription) {
    // Decoded into a local first: if any field throws, the caller's subscription keeps its old
    // content.
    RemoteBlocklistSubscription decoded{
        .id = ZembJSONReader::uuid(json.at("id")),
        .name = json.at("name").get<std::string>(),
        .urlString = json.at("urlString").get<std::string>(),
        .isEnabled = json.at("isEnabled").get<bool>(),
        .ruleCount = ZembJSONReader::int64(json.at("ruleCount")),
        .lastUpdated = decodeOptionalDate(json, "lastUpdated"),
        .lastError = ZembJSONReader::optional<std::string>(json, "lastError"),
    };
    subscription = std::move(decoded);
}

std::optional<std::string> RemoteBlocklistSubscription::entryProblem(std::string_view name, std::string_view urlString) {
    if (ZembUnicode::trimmingWhitespaceAndNewlines(name).empty())
        return std::string("it has no name");
    if (!ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(urlString)).starts_with("https://"))
        return "its address \"" + std::string(urlString) + "\" is no https:// address";
    return std::nullopt;
}
