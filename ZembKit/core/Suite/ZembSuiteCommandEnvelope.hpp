#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandKind.hpp"

// One command from one application of the suite to a sibling, as it travels and as it
// waits in the target's mailbox file.
struct ZembSuiteCommandEnvelope {
    std::string id;  // canonical upper-case UUID text; a fresh one for every command sent
    std::chrono::system_clock::time_point timestamp;  // when the command was made
    ZembSuiteApp sourceApp;
    ZembSuiteApp targetApp;
    ZembSuiteCommandKind kind;
    std::optional<std::int32_t> targetPID;  // a process the command refers to
    std::optional<std::string> targetName;  // a name the command refers to, per kind
    std::optional<std::string> payload;     // the command's free-form argument

    bool operator==(const ZembSuiteCommandEnvelope&) const = default;

    // The mailbox form: compact, keys in field order, absent optional fields left out,
    // the timestamp in whole seconds UTC. Nothing when a text is not valid UTF-8.
    std::optional<std::string> encoded() const;
    // Nothing when the text is not an envelope: a missing required key, a wrong type, an
    // unknown application or kind, a malformed UUID or timestamp. Unknown keys are ignored.
    static std::optional<ZembSuiteCommandEnvelope> decode(std::string_view text);
};

// The envelope's JSON object; reading throws nlohmann's exceptions.
void to_json(nlohmann::ordered_json& json, const ZembSuiteCommandEnvelope& envelope);
void from_json(const nlohmann::json& json, ZembSuiteCommandEnvelope& envelope);
