#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// A warning the gateway attaches to the profile.
struct ZembBudgetWarning {
    std::string kind;
    std::string severity;
    std::optional<std::string> app;
    std::string message;

    // "kind|severity|app|message", the app empty when absent.
    std::string id() const;
    // The severity in lower case is "critical"; blanks are not trimmed.
    bool isCritical() const;

    bool operator==(const ZembBudgetWarning&) const = default;
};

void from_json(const nlohmann::json& json, ZembBudgetWarning& warning);
void to_json(nlohmann::json& json, const ZembBudgetWarning& warning);
