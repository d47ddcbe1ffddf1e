/*
 * Converts a hot key to and from JSON and hashes it for use in unordered containers. Reading is
 * strict: both fields pass through one checked reader, which throws rather than rounding or
 * wrapping a value.
 */
#include "ZembKit/core/Services/ZembHotkeyDescriptor.hpp"

#include <limits>
#include <string>

#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

std::uint32_t readUInt32(const nlohmann::json& json, const char* key) {
    const nlohmann::json& value = json.at(key);
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be a whole number", &value);
    // The parser stores a whole number as unsigned unless it has a minus sign, so -1 skips this
    // block and ends in the range error, as 4294967296 does.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
    }
    ZembJSON::throwDecodingError(value, std::string(key) + " is outside 0…4294967295");
}

}  // namespace

void to_json(nlohmann::json& json, const ZembHotkeyDescriptor& descriptor) {
    json = nlohmann::json{{"keyCode", descriptor.keyCode}, {"carbonModifiers", descriptor.carbonModifiers}};
}

void from_json(const nlohmann::json& json, ZembHotkeyDescriptor& descriptor) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "a hot key must be an object", &json);
    descriptor.keyCode = readUInt32(json, "keyCode");
    descriptor.carbonModifiers = readUInt32(json, "carbonModifiers");
}

std::size_t std::hash<ZembHotkeyDescriptor>::operator()(
    const ZembHotkeyDescriptor& descriptor) const noexcept {
    std::size_t seed = std::hash<std::uint32_t>()(descriptor.keyCode);
    // The shifts make the order count: a plain XOR would give zero for equal fields and the same
    // hash for swapped ones.
    seed ^= std::hash<std::uint32_t>()(descriptor.carbonModifiers) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
            (seed >> 2);
    return seed;
}
