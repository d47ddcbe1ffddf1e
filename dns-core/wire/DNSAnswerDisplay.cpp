/*
 * Converts a displayed answer to JSON and back under the same five keys. Reading builds the whole
 * value before assigning it, so a missing key or wrong type throws and leaves the target
 * unchanged.
 */
#include "dns-core/wire/DNSAnswerDisplay.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

void to_json(nlohmann::json& json, const DNSAnswerDisplay& answer) {
    json = nlohmann::json{
        {"id", answer.id},   {"name", answer.name},   {"typeName", answer.typeName},
        {"ttl", answer.ttl}, {"value", answer.value},
    };
}

void from_json(const nlohmann::json& json, DNSAnswerDisplay& answer) {
    const auto id = zembCanonicalUUID(json.at("id").get<std::string>());
    if (!id)
        ZembJSON::throwDecodingError(json, "Answer id is not a UUID: " + json.at("id").dump());
    const auto& ttl = json.at("ttl");
    // 4294967295 passes and 4294967296 does not; 300.0 fails as a float. Unsigned values from 2^63
    // up turn negative in the signed read, so the first comparison rejects them.
    if (!ttl.is_number_integer() || ttl.get<std::int64_t>() < 0 ||
        ttl.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        ZembJSON::throwDecodingError(json, "Answer ttl is not an unsigned 32-bit integer: " + ttl.dump());
    }
    answer = DNSAnswerDisplay{
        .id = *id,
        .name = json.at("name").get<std::string>(),
        .typeName = json.at("typeName").get<std::string>(),
        .ttl = static_cast<std::uint32_t>(ttl.get<std::int64_t>()),
        .value = json.at("value").get<std::string>(),
    };
}
