#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// One downloadable list as kept in the configuration. `id` is the subscription's
// identity and the key of its compiled rules in the engine; it is a UUID in upper-case
// text form.
//
// JSON keys are the field names; "lastUpdated" (ISO 8601) and "lastError" are written
// only when they have a value. Decoding requires the first five keys.
struct RemoteBlocklistSubscription {
    std::string id;
    std::string name;       // display name; becomes the remote-list block source
    std::string urlString;  // only HTTPS addresses download
    bool isEnabled = false;
    std::int64_t ruleCount = 0;  // rules of the last successful download
    std::optional<std::chrono::system_clock::time_point> lastUpdated;
    std::optional<std::string> lastError;  // description of the last failed download

    bool operator==(const RemoteBlocklistSubscription&) const = default;

    // Three well-known public lists, disabled, each with a new id on every call: a
    // unified hosts file, a multi-source Adblock-syntax list through a CDN, and a small
    // Adblock-syntax list from its publisher's site.
    static std::vector<RemoteBlocklistSubscription> suggestedPresets();

    // Why a list with this name and address is none (a name and an https:// address, both
    // taken trimmed); nothing for one that is. The same judgement at entry and when
    // config.json is read.
    static std::optional<std::string> entryProblem(std::string_view name, std::string_view urlString);
};

void to_json(nlohmann::json& json, const RemoteBlocklistSubscription& subscription);
void from_json(const nlohmann::json& json, RemoteBlocklistSubscription& subscription);
