#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

// A language pack file. Reading takes every key as optional (missing or null gives the
// default) and ignores unknown keys; a key of the wrong type makes the pack unreadable.
struct ZembLocalizationPack {
    std::string code;
    std::string nativeName;
    std::string englishName;
    bool isRTL = false;
    // Translations keyed by English text or explicit key.
    std::map<std::string, std::string> strings;
    // Source templates with "{0}", "{1}", … mapped to translated templates.
    std::map<std::string, std::string> templates;

    bool operator==(const ZembLocalizationPack&) const = default;
};

void to_json(nlohmann::json& value, const ZembLocalizationPack& pack);
// Throws nlohmann::json::type_error when the value is not a readable pack.
void from_json(const nlohmann::json& object, ZembLocalizationPack& pack);
