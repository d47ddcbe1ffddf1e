#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The four network profiles. The order of allCases is the order of pickers, menus,
// the tool's listing and of cycling to the next profile.
class NetworkProfileKind {
public:
    enum Value : std::uint8_t { home, office, publicCafe, maxPrivacy };
    static constexpr std::array<Value, 4> allCases = {home, office, publicCafe, maxPrivacy};

    constexpr NetworkProfileKind() = default;  // the first case
    constexpr NetworkProfileKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // the case name
    std::string_view id() const { return rawValue(); }
    // Exact, case-sensitive match of the raw value: what stored files use.
    static std::optional<NetworkProfileKind> fromRaw(std::string_view raw);
    // The lenient form for people and other programs: trimmed, lower-cased without a
    // locale, "_" and " " read as "-", then looked up among the known words.
    static std::optional<NetworkProfileKind> parse(std::string_view text);

    std::string_view slug() const;  // "home", "office", "public-cafe", "max-privacy"
    std::string_view symbolName() const;
    std::string localizedTitle(ZembLanguage language) const;
    std::string localizedSubtitle(ZembLanguage language) const;

private:
    Value value_ = home;
};

// Stored as the raw value; any other text, in any other letter case, fails to decode.
void to_json(nlohmann::json& json, const NetworkProfileKind& kind);
void from_json(const nlohmann::json& json, NetworkProfileKind& kind);

template <>
struct std::hash<NetworkProfileKind> {
    std::size_t operator()(NetworkProfileKind kind) const noexcept {
        return std::hash<std::string_view>{}(kind.rawValue());
    }
};
