/*
 * Turns a log entry into a JSON object of seven text values and back, with the level going through
 * its own serializer. Reading is strict, so a missing key or a value of another type throws.
 */
#include "ZembKit/core/Logging/ZembLogEntry.hpp"

namespace {

// get<std::string>() already refuses numbers, null and the like; at() refuses a missing key.
std::string textField(const nlohmann::json& json, const char* key) {
    return json.at(key).get<std::string>();
}

}  // namespace

void to_json(nlohmann::json& json, const ZembLogEntry& entry) {
    json = {
        {"id", entry.id},           {"timestamp", entry.timestamp},
        {"level", entry.level},     {"category", entry.category},
        {"message", entry.message}, {"version", entry.version},
        {"build", entry.build},
    };
}

void from_json(const nlohmann::json& json, ZembLogEntry& entry) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "a log entry must be an object", &json);
    // Fields are filled one after another, so a throw midway leaves the earlier ones already
    // overwritten in the entry.
    entry.id = textField(json, "id");
    entry.timestamp = textField(json, "timestamp");
    entry.level = json.at("level").get<ZembLogLevel>();
    entry.category = textField(json, "category");
    entry.message = textField(json, "message");
    entry.version = textField(json, "version");
    entry.build = textField(json, "build");
}
