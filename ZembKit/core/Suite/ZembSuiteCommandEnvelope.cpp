/*
 * Converts a command envelope to compact JSON text and back. encoded() goes through to_json, and
 * decode() goes through ZembJSON::parse and then from_json. Both functions turn the JSON library's
 * exceptions into an empty optional, whereas code that calls from_json directly has to catch them
 * itself.
 */
#include "ZembKit/core/Suite/ZembSuiteCommandEnvelope.hpp"

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

void to_json(nlohmann::ordered_json& json, const ZembSuiteCommandEnvelope& envelope) {
    json = nlohmann::ordered_json::object();
    // The ordered object keeps insertion order, so the order of these assignments is the key order
    // in the text.
    json["id"] = envelope.id;
    json["timestamp"] = ZembISO8601::format(envelope.timestamp);
    json["sourceApp"] = envelope.sourceApp.rawValue();
    json["targetApp"] = envelope.targetApp.rawValue();
    json["kind"] = envelope.kind.rawValue();
    if (envelope.targetPID)
        json["targetPID"] = *envelope.targetPID;
    if (envelope.targetName)
        json["targetName"] = *envelope.targetName;
    if (envelope.payload)
        json["payload"] = *envelope.payload;
}

void from_json(const nlohmann::json& json, ZembSuiteCommandEnvelope& envelope) {
    using namespace ZembJSONReader;
    envelope.id = uuid(member(json, "id"));
    envelope.timestamp = required<TimePoint>(json, "timestamp");
    envelope.sourceApp = required<ZembSuiteApp>(json, "sourceApp");
    envelope.targetApp = required<ZembSuiteApp>(json, "targetApp");
    envelope.kind = required<ZembSuiteCommandKind>(json, "kind");
    envelope.targetPID = optional<std::int32_t>(json, "targetPID");
    envelope.targetName = optional<std::string>(json, "targetName");
    envelope.payload = optional<std::string>(json, "payload");
}

std::optional<std::string> ZembSuiteCommandEnvelope::encoded() const {
    try {
        // With its default error handler, dump throws on a string that is not valid UTF-8; the
        // catch below turns that into an empty result.
        return nlohmann::ordered_json(*this).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<ZembSuiteCommandEnvelope> ZembSuiteCommandEnvelope::decode(std::string_view text) {
    // An envelope is one flat object; a sibling's extra keys may nest a little, never this deep.
    constexpr std::size_t maxDepth = 32;
    const auto json = ZembJSON::parse(text, maxDepth);
    if (!json)
        return std::nullopt;
    try {
        // get fills a fresh envelope through from_json, so a throw halfway discards it and no
        // caller sees a partly read one.
        return json->get<ZembSuiteCommandEnvelope>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
