#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/wire/DNSSinkholeAnswer.hpp"

// How a blocked name is answered: with the unspecified address, or as a name that
// does not exist.
class SinkholeMode {
public:
    // The reply shapes of the wire layer, so a mode goes to the reply builder as it is.
    using Value = DNSSinkholeAnswer::Value;
    static constexpr Value zeroIP = DNSSinkholeAnswer::zeroAddress;
    static constexpr Value nxdomain = DNSSinkholeAnswer::nonExistentName;
    static constexpr std::array<Value, 2> allCases = {zeroIP, nxdomain};

    constexpr SinkholeMode() = default;  // the first case
    constexpr SinkholeMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // "zero_ip", "nxdomain"
    std::string_view id() const { return rawValue(); }
    // Exact, case-sensitive match of the raw value.
    static std::optional<SinkholeMode> fromRaw(std::string_view raw);

    std::string localizedTitle(ZembLanguage language) const;

private:
    Value value_ = zeroIP;
};

// Stored as the raw value.
void to_json(nlohmann::json& json, const SinkholeMode& mode);
void from_json(const nlohmann::json& json, SinkholeMode& mode);

template <>
struct std::hash<SinkholeMode> {
    std::size_t operator()(SinkholeMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
