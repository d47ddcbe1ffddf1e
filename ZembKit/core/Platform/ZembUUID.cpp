/*
 * Makes, parses and prints 16-byte identifiers and ties them to JSON and std::hash. Each byte is
 * two digits, high half first, and hyphenAfter() places the hyphens for both parsing and printing,
 * so bytes survive a round trip. JSON goes through the same text form.
 */
#include "ZembKit/core/Platform/ZembUUID.hpp"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
// Byte indexes after which the text form has a hyphen.
constexpr bool hyphenAfter(std::size_t index) {
    // Four bytes make the first 8 digits, then three pairs of bytes make 4 digits each, and the
    // last six make 12.
    return index == 3 || index == 5 || index == 7 || index == 9;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

ZembUUID::ZembUUID() : bytes_{} {
    // Throws rather than hand out an identifier that is not random.
    if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
        throw std::runtime_error("The system's secure random source failed.");
    }
    // 0xB7 becomes 0x47: the low half stays random.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits are fixed: 0xE5 becomes 0x25, then 0xA5, so the digit printed here is
    // 8, 9, A or B.
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC variant
}

std::optional<ZembUUID> ZembUUID::fromString(std::string_view text) {
    // The reads below have no bounds checks of their own and rely on this length: 32 digits and 4
    // hyphens.
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t position = 0;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const int high = hexValue(text[position]);
        const int low = hexValue(text[position + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[index] = static_cast<std::uint8_t>(high << 4 | low);
        position += 2;
        if (hyphenAfter(index)) {
            if (text[position] != '-')
                return std::nullopt;
            ++position;
        }
    }
    // Version and variant bits are not checked, so any 16 bytes in this form are accepted.
    return ZembUUID(bytes);
}

std::string ZembUUID::uuidString() const {
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        text.push_back(hexDigits[bytes_[index] >> 4]);
        text.push_back(hexDigits[bytes_[index] & 0x0F]);
        if (hyphenAfter(index))
            text.push_back('-');
    }
    return text;
}

void to_json(nlohmann::json& json, const ZembUUID& uuid) {
    json = uuid.uuidString();
}

void from_json(const nlohmann::json& json, ZembUUID& uuid) {
    // get() throws a type_error of its own when the value is not a string; on either error uuid
    // keeps its old value.
    const auto parsed = ZembUUID::fromString(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "not a UUID text: " + json.dump(), &json);
    }
    uuid = *parsed;
}

std::size_t std::hash<ZembUUID>::operator()(const ZembUUID& uuid) const noexcept {
    std::size_t value = 0;
    // Overflow wraps, as unsigned arithmetic does, and equal bytes give equal hashes, as
    // operator== requires.
    for (const auto byte : uuid.bytes())
        value = value * 131 + byte;
    return value;
}
