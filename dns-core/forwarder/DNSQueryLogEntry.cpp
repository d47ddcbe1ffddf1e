/*
 * Writes a query log entry to JSON, reads it back and formats its latency for display. Both
 * directions use the same keys, and a bad value ends the reading with an exception.
 */
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace {

// A value that is no string already throws in get(); a string that does not parse reaches
// throwDecodingError(), which must not return, as the empty date would be read next.
std::chrono::system_clock::time_point decodeDate(const nlohmann::json& json) {
    const auto date = ZembISO8601::parse(json.get<std::string>());
    if (!date)
        ZembJSON::throwDecodingError(json, "Expected date string to be ISO8601-formatted.");
    return *date;
}

}  // namespace

std::string DNSQueryLogEntry::formattedLatency() const {
    // 0.1 is below 1 and gets one decimal; 12 gets none, and so does exactly 1.
    return ZembNumberFormat::fixed(latencyMs, latencyMs < 1 ? 1 : 0) + " ms";
}

void to_json(nlohmann::json& json, const DNSQueryLogEntry& entry) {
    json = nlohmann::json{
        {"id", entry.id},
        {"timestamp", ZembISO8601::formatWithFractionalSeconds(entry.timestamp)},
        {"domain", entry.domain},
        {"recordType", entry.recordType},
        {"action", entry.action},
        {"responseCode", entry.responseCode},
        {"answers", entry.answers},
        {"latencyMs", entry.latencyMs},
        {"upstreamName", entry.upstreamName},
        {"clientAddress", entry.clientAddress},
    };
    // An absent value leaves its key out; no null is written.
    if (entry.matchedRule)
        json["matchedRule"] = *entry.matchedRule;
    if (entry.categoryName)
        json["categoryName"] = *entry.categoryName;
}

void from_json(const nlohmann::json& json, DNSQueryLogEntry& entry) {
    // The new entry is complete before it is assigned, so a missing key or a wrong type throws and
    // leaves the caller's entry as it was.
    entry = DNSQueryLogEntry{
        .id = ZembJSONReader::uuid(json.at("id")),
        .timestamp = decodeDate(json.at("timestamp")),
        .domain = json.at("domain").get<std::string>(),
        .recordType = json.at("recordType").get<std::string>(),
        .action = json.at("action").get<DNSQueryAction>(),
        .responseCode = json.at("responseCode").get<std::string>(),
        .answers = json.at("answers").get<std::vector<std::string>>(),
        .latencyMs = json.at("latencyMs").get<double>(),
        .upstreamName = json.at("upstreamName").get<std::string>(),
        .matchedRule = ZembJSONReader::optional<std::string>(json, "matchedRule"),
        .categoryName = ZembJSONReader::optional<std::string>(json, "categoryName"),
        .clientAddress = json.at("clientAddress").get<std::string>(),
    };
}
