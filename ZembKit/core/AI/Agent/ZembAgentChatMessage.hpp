#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records of an agent chat: one step record per executed tool call, one message per
// contribution of the user or the assistant. The host keeps them; the engine reads a
// chat's messages as history and reports steps as they happen.
//
// JSON form: members named after the fields, every one required; ids as canonical
// upper-case UUID texts (either case read), timestamps as whole-second ISO-8601 UTC. A
// failed read gives no partial record; a failure anywhere in "steps" fails the message.
struct ZembAgentStepRecord {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string id;  // UUID text
    std::string toolName;
    std::string summary;  // one line, secret-looking arguments masked
    bool ok;
    TimePoint timestamp;

    ZembAgentStepRecord(std::string id, std::string toolName, std::string summary, bool ok, TimePoint timestamp)
        : id(std::move(id)), toolName(std::move(toolName)), summary(std::move(summary)), ok(ok), timestamp(timestamp) {}

    bool operator==(const ZembAgentStepRecord& other) const = default;
};

struct ZembAgentChatMessage {
    using TimePoint = std::chrono::system_clock::time_point;
    // Raw values "user" and "assistant", matched case-sensitively.
    enum class Role { user, assistant };

    std::string id;  // UUID text
    Role role;
    std::string text;
    std::vector<ZembAgentStepRecord> steps;
    bool isError;  // an error notice: never sent to the model
    TimePoint timestamp;

    ZembAgentChatMessage(std::string id, Role role, std::string text, std::vector<ZembAgentStepRecord> steps,
                         bool isError, TimePoint timestamp)
        : id(std::move(id)), role(role), text(std::move(text)), steps(std::move(steps)), isError(isError),
          timestamp(timestamp) {}

    static std::string_view rawValue(Role role);
    // Exact, case-sensitive match.
    static std::optional<Role> roleFromRawValue(std::string_view rawValue);

    bool operator==(const ZembAgentChatMessage& other) const = default;
};

void to_json(nlohmann::json& json, const ZembAgentChatMessage::Role& role);
void from_json(const nlohmann::json& json, ZembAgentChatMessage::Role& role);

// The records have no empty state, so they read through serializers that build them whole.
namespace nlohmann {
template <>
struct adl_serializer<ZembAgentStepRecord> {
    static void to_json(json& json, const ZembAgentStepRecord& record);
    static ZembAgentStepRecord from_json(const json& json);
};
template <>
struct adl_serializer<ZembAgentChatMessage> {
    static void to_json(json& json, const ZembAgentChatMessage& message);
    static ZembAgentChatMessage from_json(const json& json);
};
}  // namespace nlohmann
