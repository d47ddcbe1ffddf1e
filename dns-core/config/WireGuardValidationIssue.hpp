#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class WireGuardValidationSeverity {
public:
    enum Value : std::uint8_t { error, warning };
    static constexpr std::array<Value, 2> allCases = {error, warning};

    constexpr WireGuardValidationSeverity() = default;  // the first case
    constexpr WireGuardValidationSeverity(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // "error", "warning"
    static std::optional<WireGuardValidationSeverity> fromRaw(std::string_view raw);

private:
    Value value_ = error;
};

void to_json(nlohmann::json& json, const WireGuardValidationSeverity& severity);
void from_json(const nlohmann::json& json, WireGuardValidationSeverity& severity);

template <>
struct std::hash<WireGuardValidationSeverity> {
    std::size_t operator()(WireGuardValidationSeverity severity) const noexcept {
        return std::hash<std::string_view>{}(severity.rawValue());
    }
};

// One finding of the WireGuard validation: the setting concerned and a message in
// English and Turkish.
struct WireGuardValidationIssue {
    std::string id;  // UUID text, upper case; fresh for every finding
    WireGuardValidationSeverity severity;
    std::string field;  // "Interface.PrivateKey", "Peer[2].Endpoint", …
    std::string messageEN;
    std::string messageTR;

    std::string localizedMessage(ZembLanguage language) const;

    bool operator==(const WireGuardValidationIssue&) const = default;
};
