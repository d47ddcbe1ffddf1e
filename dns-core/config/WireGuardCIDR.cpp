/*
 * Parses, masks, compares, halves and prints IPv4 and IPv6 address blocks. Text first goes through
 * cut, which separates the address from the prefix; inet_pton then turns the address into bits,
 * and the CIDR constructor clears the host bits. contains, overlaps and split rely on that
 * clearing, because they compare or extend the network value directly. IPv4 works on one 32-bit
 * number, IPv6 on two 64-bit halves, and both follow the same steps.
 */
#include "dns-core/config/WireGuardCIDR.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace WireGuardConfigEngine {

namespace {

// As cut returns it, prefix is already within the family's range, while address is still unchecked
// text.
struct Pieces {
    std::string address;
    int prefix = 0;
};

// Cuts a trimmed text at every "/" (empty pieces kept): one piece takes the family's
// full prefix, two take a decimal prefix 0...maxPrefix with an optional sign.
std::optional<Pieces> cut(std::string_view text, int maxPrefix) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = trimmed.find('/', start);
        pieces.push_back(
            trimmed.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (pieces.size() > 2)
        return std::nullopt;
    if (pieces.size() == 1)
        return Pieces{pieces[0], maxPrefix};
    std::string_view digits = pieces[1];
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars reads a minus sign itself, so without this digit test "+-5" or "--5" would get
    // through after the first sign is removed.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A digit run too long for long long reports an error here and is refused, not wrapped.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // The sign is applied before the range test, so "-0" passes as 0 and "-8" is refused.
    if (negative)
        value = -value;
    if (value < 0 || value > maxPrefix)
        return std::nullopt;
    return Pieces{pieces[0], static_cast<int>(value)};
}

}  // namespace

IPv4CIDR::IPv4CIDR(std::uint32_t network, int prefixLength)
    : network(network & mask(prefixLength)), prefixLength(std::clamp(prefixLength, 0, 32)) {}

std::optional<IPv4CIDR> IPv4CIDR::parse(std::string_view text) {
    const auto pieces = cut(text, 32);
    if (!pieces)
        return std::nullopt;
    in_addr address{};
    if (::inet_pton(AF_INET, pieces->address.c_str(), &address) != 1)
        return std::nullopt;
    // inet_pton writes network byte order. ntohl puts the first octet in the top byte, which the
    // mask shifts and the numeric ordering need.
    return IPv4CIDR(ntohl(address.s_addr), pieces->prefix);
}

// Both ends are answered separately, since shifting a 32-bit value by 32 or by a negative count is
// undefined. Prefix 8 shifts by 24 and gives 0xFF000000.
std::uint32_t IPv4CIDR::mask(int prefixLength) {
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return ~std::uint32_t{0} << (32 - prefixLength);
}

std::uint32_t IPv4CIDR::endAddress() const {
    return network | ~mask(prefixLength);
}

bool IPv4CIDR::contains(const IPv4CIDR& other) const {
    return other.prefixLength >= prefixLength && (other.network & mask(prefixLength)) == network;
}

// Two prefix blocks are either nested or disjoint, never partly overlapping, so testing both
// directions is enough.
bool IPv4CIDR::overlaps(const IPv4CIDR& other) const {
    return contains(other) || other.contains(*this);
}

std::optional<std::pair<IPv4CIDR, IPv4CIDR>> IPv4CIDR::split() const {
    if (prefixLength >= 32)
        return std::nullopt;
    const int longer = prefixLength + 1;
    return std::pair{IPv4CIDR(network, longer),
                     IPv4CIDR(network | (std::uint32_t{1} << (32 - longer)), longer)};
}

std::string IPv4CIDR::description() const {
    return ZembNumberFormat::integer(network >> 24) + "." +
           ZembNumberFormat::integer((network >> 16) & 0xFF) + "." +
           ZembNumberFormat::integer((network >> 8) & 0xFF) + "." +
           ZembNumberFormat::integer(network & 0xFF) + "/" + ZembNumberFormat::integer(prefixLength);
}

std::optional<IPv6Address128> IPv6Address128::parse(std::string_view text) {
    // inet_pton needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    in6_addr address{};
    if (::inet_pton(AF_INET6, copy.c_str(), &address) != 1)
        return std::nullopt;
    IPv6Address128 out;
    for (int i = 0; i < 8; ++i) {
        out.high = (out.high << 8) | address.s6_addr[i];
        out.low = (out.low << 8) | address.s6_addr[i + 8];
    }
    return out;
}

// Prefix 10 fills only the top ten bits of high; prefix 65 fills high and the top bit of low.
IPv6Address128 IPv6Address128::mask(int prefixLength) {
    if (prefixLength <= 0)
        return {};
    if (prefixLength >= 128)
        return {~std::uint64_t{0}, ~std::uint64_t{0}};
    if (prefixLength <= 64)
        return {prefixLength == 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - prefixLength), 0};
    return {~std::uint64_t{0}, ~std::uint64_t{0} << (128 - prefixLength)};
}

// The index must be 0...127, otherwise the shift count is out of range. Index 64 is the top bit of
// low; split keeps to the range by refusing a /128 first.
IPv6Address128 IPv6Address128::bit(int index) {
    if (index < 64)
        return {std::uint64_t{1} << (63 - index), 0};
    return {0, std::uint64_t{1} << (127 - index)};
}

std::string IPv6Address128::formatted() const {
    in6_addr address{};
    for (int i = 0; i < 8; ++i) {
        // Undoes the byte packing of parse: i = 0 takes the top byte with a shift of 56, i = 7 the
        // lowest with a shift of 0.
        address.s6_addr[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        address.s6_addr[i + 8] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr)
        return "::";
    return text;
}

IPv6CIDR::IPv6CIDR(IPv6Address128 network, int prefixLength)
    : network(network & IPv6Address128::mask(prefixLength)), prefixLength(std::clamp(prefixLength, 0, 128)) {}

std::optional<IPv6CIDR> IPv6CIDR::parse(std::string_view text) {
    // Turns away IPv4 text before its prefix could be measured against 128.
    if (ZembUnicode::trimmingWhitespaceAndNewlines(text).find(':') == std::string::npos)
        return std::nullopt;
    const auto pieces = cut(text, 128);
    if (!pieces)
        return std::nullopt;
    const auto address = IPv6Address128::parse(pieces->address);
    if (!address)
        return std::nullopt;
    return IPv6CIDR(*address, pieces->prefix);
}

bool IPv6CIDR::contains(const IPv6CIDR& other) const {
    return other.prefixLength >= prefixLength &&
           (other.network & IPv6Address128::mask(prefixLength)) == network;
}

bool IPv6CIDR::overlaps(const IPv6CIDR& other) const {
    return contains(other) || other.contains(*this);
}

// Index prefixLength, counted from 0, is the first host bit. fe80::/10 sets bit 10 and gives
// fe80::/11 and fea0::/11.
std::optional<std::pair<IPv6CIDR, IPv6CIDR>> IPv6CIDR::split() const {
    if (prefixLength >= 128)
        return std::nullopt;
    const int longer = prefixLength + 1;
    return std::pair{IPv6CIDR(network, longer),
                     IPv6CIDR(network | IPv6Address128::bit(prefixLength), longer)};
}

std::string IPv6CIDR::description() const {
    return network.formatted() + "/" + ZembNumberFormat::integer(prefixLength);
}

}  // namespace WireGuardConfigEngine
