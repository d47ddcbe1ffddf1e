#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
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
    // The EDNS(0) pseudo-record (RFC 6891): only ever in the additional section, never
    // asked for, so not a case.
    static constexpr std::uint16_t optRaw = 41;

    // Declaration order.
    static constexpr std::array<Value, 12> allCases = {a,   ns,   cname, soa,   ptr, mx,
                                                       txt, aaaa, srv,   https, caa, any};
    // The lookup's type picker: every case but ANY, in the picker's order.
    static constexpr std::array<Value, 11> lookupSelectableCases = {a,   aaaa, cname, txt,   mx, ns,
                                                                    srv, soa,  ptr,   https, caa};

    constexpr DNSRecordType() = default;  // the first case
    constexpr DNSRecordType(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    constexpr std::uint16_t rawValue() const { return value_; }
    constexpr std::uint16_t id() const { return value_; }
    static std::optional<DNSRecordType> fromRaw(std::uint16_t raw);

    // The mnemonic: "A", "AAAA", "HTTPS", …
    std::string_view name() const;
    // The mnemonic of a known type, else "TYPE" and the decimal number.
    static std::string displayName(std::uint16_t typeRaw);

private:
    Value value_ = a;
};

// Stored as the type number.
void to_json(nlohmann::json& json, const DNSRecordType& type);
void from_json(const nlohmann::json& json, DNSRecordType& type);

template <>
struct std::hash<DNSRecordType> {
    std::size_t operator()(DNSRecordType type) const noexcept { return type.rawValue(); }
};
