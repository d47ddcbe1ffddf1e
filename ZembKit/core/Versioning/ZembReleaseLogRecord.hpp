#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// One step of an application's release history: a line of its "release-log.jsonl".
struct ZembReleaseLogRecord {
    std::string timestamp;
    std::string app;
    std::string fromVersion = "0.0.0";
    std::string toVersion = "1.0.0";
    std::int64_t fromBuild = 0;
    std::int64_t toBuild = 100;
    std::string bumpKind = "patch";
    std::string section = "Changed";
    std::string summary;
    std::vector<std::string> details;
    std::map<std::string, std::string> summaryI18n;               // "summary_i18n", by language code
    std::map<std::string, std::vector<std::string>> detailsI18n;  // "details_i18n"
    std::string gitCommit;

    // "<timestamp>-<app>-<toVersion>-<toBuild>"
    std::string id() const;
    // The calendar date: the first 10 characters of the timestamp.
    std::string shortDate() const;

    // The language's own text, else its parent language's (pt-PT → pt-BR, zh-Hant →
    // zh-Hans), else English, else the plain summary; empty texts and lists are skipped.
    std::string localizedSummary(ZembLanguage language) const;
    std::vector<std::string> localizedDetails(ZembLanguage language) const;

    bool operator==(const ZembReleaseLogRecord&) const = default;
};

// Writes all thirteen keys in their fixed order. Reading fills absent or null keys with
// the defaults above and throws nlohmann::json::exception for a value of the wrong type.
void to_json(nlohmann::ordered_json& json, const ZembReleaseLogRecord& record);
void from_json(const nlohmann::json& json, ZembReleaseLogRecord& record);
