/*
 * Turns a query action into its raw text and back, for direct callers and for nlohmann JSON, with
 * one table serving both directions.
 */
#include "dns-core/forwarder/DNSQueryAction.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

// Indexed by the enum's numeric value, so the order must follow Value: blocked is 1 and reads
// "blocked".
constexpr std::array<std::string_view, 5> rawValues = {"allowed", "blocked", "cached", "rewritten", "failed"};

}  // namespace

std::string_view DNSQueryAction::rawValue() const {
    return rawValues[value_];
}

std::optional<DNSQueryAction> DNSQueryAction::fromRaw(std::string_view raw) {
    for (Value value : allCases) {
        if (rawValues[value] == raw)
            return DNSQueryAction(value);
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const DNSQueryAction& action) {
    json = action.rawValue();
}

void from_json(const nlohmann::json& json, DNSQueryAction& action) {
    const auto parsed = DNSQueryAction::fromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown query action \"" + json.get<std::string>() + "\"");
    action = *parsed;
}
