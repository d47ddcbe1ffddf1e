/*
 * Converts an answer to and from JSON under the same five keys. Reading checks the ttl first and
 * throws nlohmann's type_error or out_of_range on bad input.
 */
#include "dns-core/DNSAnswerDisplay.hpp"

#include <limits>
#include <nlohmann/json.hpp>

void to_json(nlohmann::json& json, const DNSAnswerDisplay& answer) {
    json = nlohmann::json{
        {"id", answer.id},   {"name", answer.name},   {"typeName", answer.typeName},
        {"ttl", answer.ttl}, {"value", answer.value},
    };
}

void from_json(const nlohmann::json& json, DNSAnswerDisplay& answer) {
    const auto& ttl = json.at("ttl");
    // Both bounds are tested before the narrowing cast below: 4294967295 passes, while 4294967296,
    // -1 and the float 300.0 throw.
    if (!ttl.is_number_integer() || ttl.get<std::int64_t>() < 0 ||
        ttl.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        throw nlohmann::json::type_error::create(302, "ttl is not an unsigned 32-bit integer: " + ttl.dump(),
                                                 &ttl);
    }
    DNSAnswerDisplay decoded{
        .id = json.at("id").get<ZembUUID>(),
        .name = json.at("name").get<std::string>(),
        .typeName = json.at("typeName").get<std::string>(),
        .ttl = static_cast<std::uint32_t>(ttl.get<std::int64_t>()),
        .value = json.at("value").get<std::string>(),
    };
    // Assigned only once every field has decoded, so a throw leaves the caller's answer unchanged.
    answer = std::move(decoded);
}
