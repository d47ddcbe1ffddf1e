/*
 * Converts the counters to and from a JSON object with one integer per field.
 */
#include "dns-core/cache/DNSCacheStats.hpp"

#include <nlohmann/json.hpp>

void to_json(nlohmann::json& json, const DNSCacheStats& stats) {
    json = nlohmann::json{{"entryCount", stats.entryCount},
                          {"hits", stats.hits},
                          {"misses", stats.misses},
                          {"evictions", stats.evictions}};
}

void from_json(const nlohmann::json& json, DNSCacheStats& stats) {
    // at() throws on a missing key, before the assignment, so `stats` then keeps its old values.
    stats = DNSCacheStats{json.at("entryCount").get<std::int64_t>(), json.at("hits").get<std::int64_t>(),
                          json.at("misses").get<std::int64_t>(), json.at("evictions").get<std::int64_t>()};
}
