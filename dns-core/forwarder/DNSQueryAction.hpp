#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// How the forwarder answered one query. The raw texts are stored and exported by the
// query log and the statistics, so they never change.
class DNSQueryAction {
public:
    enum Value : std::uint8_t { allowed, blocked, cached, rewritten, failed };
    static constexpr std::array<Value, 5> allCases = {allowed, blocked, cached, rewritten, failed};

    constexpr DNSQueryAction() = default;  // the first case
    constexpr DNSQueryAction(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // "allowed", "blocked", "cached", "rewritten", "failed"
    // Exact, case-sensitive match of the raw value.
    static std::optional<DNSQueryAction> fromRaw(std::string_view raw);

private:
    Value value_ = allowed;
};

// Stored as the raw value.
void to_json(nlohmann::json& json, const DNSQueryAction& action);
void from_json(const nlohmann::json& json, DNSQueryAction& action);

template <>
struct std::hash<DNSQueryAction> {
    std::size_t operator()(DNSQueryAction action) const noexcept {
        return std::hash<int>()(static_cast<int>(action));
    }
};
