#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Address blocks of the split-tunnel calculator and the CIDR test of the validation.
// Every block is normalised: the prefix is clamped to its family's range and the bits
// beyond it are cleared.
namespace WireGuardConfigEngine {

struct IPv4CIDR {
    std::uint32_t network = 0;  // first octet in the most significant byte
    int prefixLength = 0;

    IPv4CIDR() = default;
    IPv4CIDR(std::uint32_t network, int prefixLength);

    // Trimmed; "a.b.c.d" or "a.b.c.d/n" with n a decimal 0...32 (a sign allowed);
    // host bits are cleared, not refused.
    static std::optional<IPv4CIDR> parse(std::string_view text);
    static std::uint32_t mask(int prefixLength);

    std::uint32_t endAddress() const;
    bool contains(const IPv4CIDR& other) const;
    bool overlaps(const IPv4CIDR& other) const;
    // The two halves one bit longer; nothing for a /32.
    std::optional<std::pair<IPv4CIDR, IPv4CIDR>> split() const;
    std::string description() const;  // "10.0.0.0/8"

    bool operator==(const IPv4CIDR&) const = default;
    // By network, then the shorter prefix first.
    std::strong_ordering operator<=>(const IPv4CIDR&) const = default;
};

struct IPv6Address128 {
    std::uint64_t high = 0;  // first 8 bytes, big-endian
    std::uint64_t low = 0;

    static constexpr IPv6Address128 zero() { return {}; }
    // What inet_pton accepts, untrimmed.
    static std::optional<IPv6Address128> parse(std::string_view text);
    static IPv6Address128 mask(int prefixLength);
    // The single bit at `index`, 0 being the most significant bit of `high`.
    static IPv6Address128 bit(int index);
    // inet_ntop's text ("::" should it fail).
    std::string formatted() const;

    IPv6Address128 operator&(const IPv6Address128& other) const {
        return {high & other.high, low & other.low};
    }
    IPv6Address128 operator|(const IPv6Address128& other) const {
        return {high | other.high, low | other.low};
    }
    IPv6Address128 operator^(const IPv6Address128& other) const {
        return {high ^ other.high, low ^ other.low};
    }
    IPv6Address128 operator~() const { return {~high, ~low}; }
    bool operator==(const IPv6Address128&) const = default;
    std::strong_ordering operator<=>(const IPv6Address128&) const = default;
};

struct IPv6CIDR {
    IPv6Address128 network;
    int prefixLength = 0;

    IPv6CIDR() = default;
    IPv6CIDR(IPv6Address128 network, int prefixLength);

    // Like IPv4CIDR::parse, for texts that contain ":"; the prefix is 0...128.
    static std::optional<IPv6CIDR> parse(std::string_view text);

    bool contains(const IPv6CIDR& other) const;
    bool overlaps(const IPv6CIDR& other) const;
    std::optional<std::pair<IPv6CIDR, IPv6CIDR>> split() const;
    std::string description() const;  // "fe80::/10"

    bool operator==(const IPv6CIDR&) const = default;
    std::strong_ordering operator<=>(const IPv6CIDR&) const = default;
};

}  // namespace WireGuardConfigEngine
