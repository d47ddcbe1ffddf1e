#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How serious a log entry is, ordered debug < info < warn < error.
class ZembLogLevel {
public:
    enum Value : std::uint8_t { debug, info, warn, error };

    constexpr ZembLogLevel(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "debug", "info", "warn", "error"; fromRaw accepts exactly these.
    std::string_view rawValue() const;
    static std::optional<ZembLogLevel> fromRaw(std::string_view raw);
    // "DEBUG", "INFO", "WARN", "ERROR"
    std::string label() const;
    static const std::vector<ZembLogLevel>& allCases();

private:
    Value value_;
};

template <>
struct nlohmann::adl_serializer<ZembLogLevel> {
    static void to_json(nlohmann::json& json, ZembLogLevel level);
    static ZembLogLevel from_json(const nlohmann::json& json);
};

template <>
struct std::hash<ZembLogLevel> {
    std::size_t operator()(ZembLogLevel level) const noexcept { return static_cast<std::size_t>(level); }
};
