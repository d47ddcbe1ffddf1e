#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// The header RCODE values the engine names (0-5).
class DNSResponseCode {
public:
    enum Value : std::uint8_t {
        noError = 0,
        formErr = 1,
        servFail = 2,
        nxDomain = 3,
        notImp = 4,
        refused = 5,
    };

    constexpr DNSResponseCode() = default;  // the first case
    constexpr DNSResponseCode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    constexpr std::uint8_t rawValue() const { return value_; }
    // None for values above 5.
    static std::optional<DNSResponseCode> fromRaw(std::uint8_t raw);

    // "NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED".
    std::string_view label() const;

private:
    Value value_ = noError;
};

// Stored as the RCODE number.
void to_json(nlohmann::json& json, const DNSResponseCode& code);
void from_json(const nlohmann::json& json, DNSResponseCode& code);

template <>
struct std::hash<DNSResponseCode> {
    std::size_t operator()(DNSResponseCode code) const noexcept { return code.rawValue(); }
};
