#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/Logging/ZembLogLevel.hpp"

// One line of an application log.
struct ZembLogEntry {
    std::string id;         // upper-case UUID
    std::string timestamp;  // ISO 8601 UTC with milliseconds, "2025-03-01T12:34:56.789Z"
    ZembLogLevel level = ZembLogLevel::debug;
    std::string category;
    std::string message;  // already redacted
    std::string version;
    std::string build;

    bool operator==(const ZembLogEntry&) const = default;
};

// All seven keys are required and must be text (the level one of its raw values);
// anything else throws nlohmann::json::exception.
void to_json(nlohmann::json& json, const ZembLogEntry& entry);
void from_json(const nlohmann::json& json, ZembLogEntry& entry);
