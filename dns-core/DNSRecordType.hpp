#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The record types the engine names and asks for; any other TYPE number is still
// carried as a raw value and shown as "TYPE<number>".
class DNSRecordType {
public:
    enum Value : std::uint16_t {
        a = 1,
        ns = 2,
        cname = 5,
        soa = 6,
        ptr = 12,
        mx = 15,
        txt = 16,
        aaaa = 28,
        srv = 33,
        https = 65,
        caa = 257,
        any = 255,
    };

    constexpr DNSRecordType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    constexpr std::uint16_t rawValue() const { return value_; }
    constexpr std::uint16_t id() const { return value_; }
    static std::optional<DNSRecordType> fromRaw(std::uint16_t raw);

    // The mnemonic: "A", "AAAA", "HTTPS", …
    std::string_view name() const;

    // Declaration order: A, NS, CNAME, SOA, PTR, MX, TXT, AAAA, SRV, HTTPS, CAA, ANY.
    static std::span<const DNSRecordType> allCases();
    // The lookup's type picker: every case but ANY, in the picker's order.
    static std::span<const DNSRecordType> lookupSelectableCases();
    // The mnemonic of a known type, else "TYPE" and the decimal number.
    static std::string displayName(std::uint16_t typeRaw);

private:
    Value value_;
};

// Stored as the type number. The type has no default value, so it brings its own serializer
// (json.get<DNSRecordType>() and get_to both work).
template <>
struct nlohmann::adl_serializer<DNSRecordType> {
    static void to_json(nlohmann::json& json, DNSRecordType type);
    static DNSRecordType from_json(const nlohmann::json& json);
    static void from_json(const nlohmann::json& json, DNSRecordType& type) { type = from_json(json); }
};

template <>
struct std::hash<DNSRecordType> {
    std::size_t operator()(DNSRecordType type) const noexcept { return type.rawValue(); }
};
