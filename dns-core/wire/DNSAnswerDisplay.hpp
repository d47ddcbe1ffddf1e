#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

// One answer row as the lookup returns it and the command-line tool prints it.
struct DNSAnswerDisplay {
    // A fresh random UUID per row, in upper-case text.
    std::string id;
    std::string name;
    // The record type's display name ("A", "TYPE99", …).
    std::string typeName;
    std::uint32_t ttl = 0;
    // The record's presentation value.
    std::string value;

    friend bool operator==(const DNSAnswerDisplay&, const DNSAnswerDisplay&) = default;
};

// Keys "id", "name", "typeName", "ttl", "value"; reading requires all five and a UUID
// text as "id" (either case; kept in upper case).
void to_json(nlohmann::json& json, const DNSAnswerDisplay& answer);
void from_json(const nlohmann::json& json, DNSAnswerDisplay& answer);
