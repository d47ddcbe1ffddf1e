#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// How a WireGuard tunnel routes traffic: everything, everything but the local and
// special-purpose networks, everything but the user's networks, or only those.
class SplitTunnelMode {
public:
    enum Value : std::uint8_t { fullTunnel, excludeLocalLAN, customExclude, includeOnly };
    static constexpr std::array<Value, 4> allCases = {fullTunnel, excludeLocalLAN, customExclude,
                                                      includeOnly};

    constexpr SplitTunnelMode() = default;  // the first case
    constexpr SplitTunnelMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // the case name
    std::string_view id() const { return rawValue(); }
    // Exact, case-sensitive match of the raw value.
    static std::optional<SplitTunnelMode> fromRaw(std::string_view raw);

    std::string localizedTitle(ZembLanguage language) const;

private:
    Value value_ = fullTunnel;
};

// Stored as the raw value; any other text fails to decode.
void to_json(nlohmann::json& json, const SplitTunnelMode& mode);
void from_json(const nlohmann::json& json, SplitTunnelMode& mode);

template <>
struct std::hash<SplitTunnelMode> {
    std::size_t operator()(SplitTunnelMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
