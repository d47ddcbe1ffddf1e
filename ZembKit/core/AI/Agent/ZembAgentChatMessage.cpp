/*
 * Converts chat messages, their step records and roles to JSON and back. A message passes its role
 * and each step to the conversions here, while ids, dates and required members go through the
 * shared JSON helpers, whose failures pass on uncaught. Writers and readers name the same keys, so
 * a key has to change on both sides at once.
 */
#include "ZembKit/core/AI/Agent/ZembAgentChatMessage.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

std::string_view ZembAgentChatMessage::rawValue(Role role) {
    return role == Role::user ? "user" : "assistant";
}

// Tries rawValue() of each listed role, so the spellings stand in one place. A new role needs a
// branch there, since it would otherwise be written as "assistant", and an entry in this list.
std::optional<ZembAgentChatMessage::Role> ZembAgentChatMessage::roleFromRawValue(std::string_view rawValue) {
    for (const Role role : {Role::user, Role::assistant}) {
        // Qualified because the parameter hides the function of the same name.
        if (ZembAgentChatMessage::rawValue(role) == rawValue)
            return role;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const ZembAgentChatMessage::Role& role) {
    json = std::string(ZembAgentChatMessage::rawValue(role));
}

void from_json(const nlohmann::json& json, ZembAgentChatMessage::Role& role) {
    const std::string raw = ZembJSONReader::string(json);
    const std::optional<ZembAgentChatMessage::Role> read = ZembAgentChatMessage::roleFromRawValue(raw);
    if (!read)
        ZembJSON::throwDecodingError(json, "Cannot initialize Role from invalid String value " + raw);
    // Assigned only after the text has matched, so a failed read leaves the caller's role as it
    // was.
    role = *read;
}

void nlohmann::adl_serializer<ZembAgentStepRecord>::to_json(json& json, const ZembAgentStepRecord& record) {
    // Each inner pair begins with a string, which makes the library build an object here and not
    // an array of arrays.
    json = {
        {"id", ZembJSON::writableUUID(record.id)},
        {"toolName", record.toolName},
        {"summary", record.summary},
        {"ok", record.ok},
        {"timestamp", ZembISO8601::format(record.timestamp)},
    };
}

ZembAgentStepRecord nlohmann::adl_serializer<ZembAgentStepRecord>::from_json(const json& json) {
    // The order in which these arguments are evaluated is unspecified, so with several bad members
    // any of them may be the one reported.
    return ZembAgentStepRecord(ZembJSONReader::uuid(ZembJSONReader::member(json, "id")),
                               ZembJSONReader::required<std::string>(json, "toolName"),
                               ZembJSONReader::required<std::string>(json, "summary"),
                               ZembJSONReader::required<bool>(json, "ok"),
                               ZembJSONReader::date(ZembJSONReader::member(json, "timestamp")));
}

void nlohmann::adl_serializer<ZembAgentChatMessage>::to_json(json& json, const ZembAgentChatMessage& message) {
    // Starts as an array so that a message without steps writes [] and not null; the reader asks
    // for an array.
    nlohmann::json steps = nlohmann::json::array();
    for (const ZembAgentStepRecord& step : message.steps)
        steps.push_back(step);
    json = {
        {"id", ZembJSON::writableUUID(message.id)},
        {"role", message.role},
        {"text", message.text},
        {"steps", std::move(steps)},
        {"isError", message.isError},
        {"timestamp", ZembISO8601::format(message.timestamp)},
    };
}

ZembAgentChatMessage nlohmann::adl_serializer<ZembAgentChatMessage>::from_json(const json& json) {
    // Steps are read before the other members, so a bad step is reported ahead of a bad id or
    // role.
    std::vector<ZembAgentStepRecord> steps;
    for (const nlohmann::json& step : ZembJSONReader::array(ZembJSONReader::member(json, "steps")))
        steps.push_back(step.get<ZembAgentStepRecord>());
    return ZembAgentChatMessage(ZembJSONReader::uuid(ZembJSONReader::member(json, "id")),
                                ZembJSONReader::member(json, "role").get<ZembAgentChatMessage::Role>(),
                                ZembJSONReader::required<std::string>(json, "text"), std::move(steps),
                                ZembJSONReader::required<bool>(json, "isError"),
                                ZembJSONReader::date(ZembJSONReader::member(json, "timestamp")));
}
