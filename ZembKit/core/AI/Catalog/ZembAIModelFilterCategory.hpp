#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The categories of the model browser, in the order their pills show. Identified by the
// raw value, which is the case name.
class ZembAIModelFilterCategory {
public:
    enum Value { all, zembrakor, cloud, local, installed, reasoning, vision };

    constexpr ZembAIModelFilterCategory(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 7> allCases() {
        return {all, zembrakor, cloud, local, installed, reasoning, vision};
    }
    // Exact, case-sensitive match of a raw value.
    static std::optional<ZembAIModelFilterCategory> fromRawValue(std::string_view rawValue);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The pill's title; "Zembrakor" in every language.
    std::string title(ZembLanguage language) const;

private:
    Value value_;
};

template <>
struct std::hash<ZembAIModelFilterCategory> {
    std::size_t operator()(ZembAIModelFilterCategory category) const {
        return std::hash<int>()(static_cast<int>(static_cast<ZembAIModelFilterCategory::Value>(category)));
    }
};
