#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// One of the six built-in blocklists. The order of the cases is the order of
// allCases(): the order the settings show them and the engine merges their names.
// Serialized as its raw value, a single JSON string.
class BlocklistCategory {
public:
    enum Value : std::uint8_t { ads, trackers, telemetry, social, malware, cryptoMiners };
    static constexpr int caseCount = 6;

    constexpr BlocklistCategory(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<BlocklistCategory, caseCount> allCases() {
        return {ads, trackers, telemetry, social, malware, cryptoMiners};
    }

    // "ads", "trackers", …, "cryptoMiners"; also the identity.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // Exactly the six raw values, compared case-sensitively.
    static std::optional<BlocklistCategory> fromRaw(std::string_view raw);

    // The system symbol shown beside the category.
    std::string_view symbolName() const;
    std::string localizedTitle(ZembLanguage language) const;
    std::string localizedDescription(ZembLanguage language) const;

private:
    Value value_;
};

template <>
struct std::hash<BlocklistCategory> {
    std::size_t operator()(BlocklistCategory category) const noexcept {
        return std::hash<int>()(static_cast<int>(category));
    }
};

// The type has no default value, so nlohmann builds it through this serializer; any
// text other than the six raw values fails to decode.
template <>
struct nlohmann::adl_serializer<BlocklistCategory> {
    static void to_json(nlohmann::json& json, BlocklistCategory category);
    static BlocklistCategory from_json(const nlohmann::json& json);
};
