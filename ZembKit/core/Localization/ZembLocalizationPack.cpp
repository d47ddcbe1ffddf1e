/*
 * Converts a localization pack to and from JSON. Reading tolerates missing and null keys but
 * throws nlohmann's type error when a value has the wrong type.
 */
#include "ZembKit/core/Localization/ZembLocalizationPack.hpp"

namespace {

using nlohmann::json;

// A readable value under `key`, or nothing when the key is missing or null.
const json* present(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

void requireObject(const json& value) {
    if (!value.is_object()) {
        // Uses the library's own error type and number for a type mismatch, so callers can handle
        // it together with the errors get() throws.
        throw json::type_error::create(302, "type must be object, but is " + std::string(value.type_name()),
                                       &value);
    }
}

std::map<std::string, std::string> textMap(const json& value) {
    requireObject(value);
    std::map<std::string, std::string> map;
    // A text that is not a string, null included, makes get() throw and ends the whole read.
    for (const auto& [key, text] : value.items())
        map.emplace(key, text.get<std::string>());
    return map;
}

}  // namespace

void to_json(nlohmann::json& value, const ZembLocalizationPack& pack) {
    value = {{"code", pack.code},   {"nativeName", pack.nativeName}, {"englishName", pack.englishName},
             {"isRTL", pack.isRTL}, {"strings", pack.strings},       {"templates", pack.templates}};
}

void from_json(const nlohmann::json& object, ZembLocalizationPack& pack) {
    requireObject(object);
    // Filled separately and moved into place last, so a throw midway leaves the caller's pack
    // unchanged. Absent keys keep a new pack's initial values, not the caller's old ones.
    ZembLocalizationPack read;
    if (const auto* value = present(object, "code"))
        read.code = value->get<std::string>();
    if (const auto* value = present(object, "nativeName"))
        read.nativeName = value->get<std::string>();
    if (const auto* value = present(object, "englishName"))
        read.englishName = value->get<std::string>();
    if (const auto* value = present(object, "isRTL"))
        read.isRTL = value->get<bool>();
    if (const auto* value = present(object, "strings"))
        read.strings = textMap(*value);
    if (const auto* value = present(object, "templates"))
        read.templates = textMap(*value);
    pack = std::move(read);
}
