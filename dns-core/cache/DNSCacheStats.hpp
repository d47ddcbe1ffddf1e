/*
 * Carries the answer cache's counters as plain values, with JSON conversion and a derived hit
 * rate.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

// A snapshot of the answer cache's counters.
struct DNSCacheStats {
    std::int64_t entryCount = 0;
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t evictions = 0;

    double hitRatePercent() const {
        std::int64_t lookups = hits + misses;
        // Without look-ups the rate is 0, not a division by zero; 3 hits and 1 miss give 75.
        return lookups <= 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(lookups) * 100.0;
    }
    bool operator==(const DNSCacheStats&) const = default;
};

void to_json(nlohmann::json& json, const DNSCacheStats& stats);
void from_json(const nlohmann::json& json, DNSCacheStats& stats);
