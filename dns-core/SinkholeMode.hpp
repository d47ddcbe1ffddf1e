#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// How a blocked name is answered: with the unspecified address, or as a name that
// does not exist.
class SinkholeMode {
public:
    enum Value : std::uint8_t {
        zeroIP,
        nxdomain,
    };

    constexpr SinkholeMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "zero_ip", "nxdomain": the stored form.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // Exact, case-sensitive match of the raw value.
    static std::optional<SinkholeMode> fromRaw(std::string_view raw);
    static std::span<const SinkholeMode> allCases();

    std::string localizedTitle(ZembLanguage language) const;

private:
    Value value_;
};

// Stored as the raw value. The type has no default value, so it brings its own serializer
// (json.get<SinkholeMode>() and get_to both work).
template <>
struct nlohmann::adl_serializer<SinkholeMode> {
    static void to_json(nlohmann::json& json, SinkholeMode mode);
    static SinkholeMode from_json(const nlohmann::json& json);
    static void from_json(const nlohmann::json& json, SinkholeMode& mode) { mode = from_json(json); }
};

template <>
struct std::hash<SinkholeMode> {
    std::size_t operator()(SinkholeMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
