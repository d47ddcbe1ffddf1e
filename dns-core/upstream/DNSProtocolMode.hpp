/*
 * Wraps a one-byte enum so that a mode converts to and from its plain value implicitly, while its
 * text and parsing are methods backed by one table in the source file.
 */
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// How the encrypted upstream is reached.
class DNSProtocolMode {
public:
    enum Value : std::uint8_t { dohPOST, dohGET, dotTLS };
    // fromRaw tries only the values listed here, so an enumerator left out could be written to
    // JSON but not read back.
    static constexpr std::array<Value, 3> allCases = {dohPOST, dohGET, dotTLS};

    constexpr DNSProtocolMode() = default;  // the first case
    constexpr DNSProtocolMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // "doh_post", "doh_get", "dot_tls"
    std::string_view id() const { return rawValue(); }
    static std::optional<DNSProtocolMode> fromRaw(std::string_view raw);

    std::string_view shortLabel() const;
    std::string localizedDescription(ZembLanguage language) const;

private:
    Value value_ = dohPOST;
};

void to_json(nlohmann::json& json, const DNSProtocolMode& mode);
void from_json(const nlohmann::json& json, DNSProtocolMode& mode);
