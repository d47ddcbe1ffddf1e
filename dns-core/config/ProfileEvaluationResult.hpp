#pragma once

#include <optional>
#include <string>

#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/WiFiProfileRule.hpp"

// The profile that the Wi-Fi rules choose for one network name.
struct ProfileEvaluationResult {
    NetworkProfileKind profileKind;
    // The rule that decided; nothing when the default profile was used.
    std::optional<WiFiProfileRule> matchedRule;
    // The trimmed network name; nothing when none was given or it was blank.
    std::optional<std::string> ssid;

    bool operator==(const ProfileEvaluationResult&) const = default;
};
