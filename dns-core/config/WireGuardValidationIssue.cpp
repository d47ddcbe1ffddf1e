/*
 * Converts a validation severity between enum value, raw text and JSON through one table used in
 * both directions, and picks an issue's message by language.
 */
#include "dns-core/config/WireGuardValidationIssue.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

// Indexed by the enum's numeric value, so the order must follow Value: error is 0, warning is 1.
constexpr std::array<std::string_view, 2> raws = {"error", "warning"};

}  // namespace

std::string_view WireGuardValidationSeverity::rawValue() const {
    return raws[value_];
}

std::optional<WireGuardValidationSeverity> WireGuardValidationSeverity::fromRaw(std::string_view raw) {
    for (Value value : allCases) {
        // The match is exact and case-sensitive: "warning" gives the second case, "Warning" gives
        // nothing.
        if (raws[value] == raw)
            return WireGuardValidationSeverity(value);
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const WireGuardValidationSeverity& severity) {
    json = severity.rawValue();
}

void from_json(const nlohmann::json& json, WireGuardValidationSeverity& severity) {
    const std::string raw = ZembJSONReader::string(json);
    auto parsed = WireGuardValidationSeverity::fromRaw(raw);
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown validation severity \"" + raw + "\"");
    // Assigned last, so text that fails to decode leaves the caller's severity unchanged.
    severity = *parsed;
}

std::string WireGuardValidationIssue::localizedMessage(ZembLanguage language) const {
    return zembText(messageEN, messageTR, std::nullopt, language);
}
