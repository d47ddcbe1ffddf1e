/*
 * Makes random UUIDs and brings existing ones to the same upper-case spelling, so that equal
 * identifiers compare equal as plain strings.
 */
#include "ZembKit/core/Support/ZembUUID.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

std::string zembMakeUUID() {
    std::array<std::uint8_t, 16> bytes{};
    // OpenSSL returns 1 only on success; otherwise all sixteen bytes are drawn from the system's
    // random device.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    // The high half of byte 6 is the version: 0xFF becomes 0x4F.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 are the variant: 0xFF becomes 0xBF, so that digit is 8, 9, A or
    // B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Checks length, hyphen positions and hexadecimal digits only; the version and variant digits may
// be anything.
std::optional<std::string> zembCanonicalUUID(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::string canonical(text);
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        char& c = canonical[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return canonical;
}
