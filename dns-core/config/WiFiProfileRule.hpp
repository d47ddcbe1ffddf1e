#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/config/NetworkProfileKind.hpp"

// A user rule that picks a profile for Wi-Fi networks whose name matches a pattern
// ("*" stands for any run of characters).
struct WiFiProfileRule {
    std::string id;  // UUID text, upper case; fixed after creation
    std::string ssidPattern;
    NetworkProfileKind profileKind;
    bool isEnabled = true;

    // The member-wise initializer: trims the pattern and stores the rest unchanged.
    // Without an id the rule gets a new one. Rules read from a file bypass it.
    static WiFiProfileRule make(std::optional<std::string> id, std::string_view ssidPattern,
                                NetworkProfileKind profileKind, bool isEnabled);

    // The five rules a new configuration starts with, with new ids on every call.
    static std::vector<WiFiProfileRule> defaultRules();

    // Why a pattern is none (blank); nothing for one that is. The same judgement at entry
    // and when config.json is read.
    static std::optional<std::string> entryProblem(std::string_view ssidPattern);

    bool operator==(const WiFiProfileRule&) const = default;
};

// All four keys are required; the pattern is kept as stored.
void to_json(nlohmann::json& json, const WiFiProfileRule& rule);
void from_json(const nlohmann::json& json, WiFiProfileRule& rule);
