#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit universally unique identifier. Random ones are version 4 (RFC 9562) from
// the system's secure random source. Text form: 8-4-4-4-12 upper-case hexadecimal
// digits; parsing accepts either case.
class ZembUUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A fresh random identifier.
    ZembUUID();
    explicit constexpr ZembUUID(const Bytes& bytes) : bytes_(bytes) {}

    static std::optional<ZembUUID> fromString(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string uuidString() const;

    friend bool operator==(const ZembUUID&, const ZembUUID&) = default;
    friend auto operator<=>(const ZembUUID&, const ZembUUID&) = default;

private:
    Bytes bytes_;
};

void to_json(nlohmann::json& json, const ZembUUID& uuid);
void from_json(const nlohmann::json& json, ZembUUID& uuid);

template <>
struct std::hash<ZembUUID> {
    std::size_t operator()(const ZembUUID& uuid) const noexcept;
};
