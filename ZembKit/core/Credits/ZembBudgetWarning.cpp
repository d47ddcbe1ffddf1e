/*
 * Carries a budget warning to and from JSON and derives its identity and urgency from its texts.
 * Decoding fills a separate value, so a missing required text throws before the caller's warning
 * changes.
 */
#include "ZembKit/core/Credits/ZembBudgetWarning.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

std::string ZembBudgetWarning::id() const {
    // Warnings equal in all four texts share an id, and an absent app gives the same id as an
    // empty one.
    return kind + "|" + severity + "|" + app.value_or("") + "|" + message;
}

bool ZembBudgetWarning::isCritical() const {
    return ZembUnicode::lowercased(severity) == "critical";
}

void from_json(const nlohmann::json& json, ZembBudgetWarning& warning) {
    using namespace ZembJSONReader;
    ZembBudgetWarning read;
    read.kind = required<std::string>(json, "kind");
    read.severity = required<std::string>(json, "severity");
    read.app = optional<std::string>(json, "app");
    read.message = required<std::string>(json, "message");
    warning = std::move(read);
}

void to_json(nlohmann::json& json, const ZembBudgetWarning& warning) {
    json = nlohmann::json::object();
    json["kind"] = warning.kind;
    json["severity"] = warning.severity;
    if (warning.app)
        json["app"] = *warning.app;
    json["message"] = warning.message;
}
