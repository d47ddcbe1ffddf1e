#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/forwarder/DNSQueryAction.hpp"

// The counters of one clock hour. Rewritten queries count as allowed; failed ones only
// in the total.
struct DNSHourlyBucket {
    std::int64_t hourEpoch = 0;  // whole hours since 1970 (floor); also the bucket's id
    std::int64_t totalQueries = 0;
    std::int64_t blockedQueries = 0;
    std::int64_t cachedQueries = 0;
    std::int64_t allowedQueries = 0;

    std::int64_t id() const { return hourEpoch; }
    bool operator==(const DNSHourlyBucket&) const = default;
};

// Rolling query counters, one bucket per hour of the last 24, and the block count of
// every blocked name (no time window; cut back to the 150 highest past 250 names).
struct DNSStats24h {
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr std::size_t maxBlockedNames = 250;
    static constexpr std::size_t keptBlockedNames = 150;

    std::vector<DNSHourlyBucket> buckets;                // ascending hour order
    std::map<std::string, std::int64_t> topBlockedCounts;  // lower-cased names

    // Hours since 1970, rounded down, so times before 1970 give negative hours.
    static std::int64_t hourNumber(TimePoint time);

    // Sums over the buckets, held at the int64 bounds rather than wrapping.
    std::int64_t totalQueries() const;
    std::int64_t blockedQueries() const;
    std::int64_t cachedQueries() const;
    std::int64_t allowedQueries() const;
    // blocked ÷ total × 100; 0 without queries.
    double blockRatioPercent() const;

    // Prunes at `time` (not the clock), then counts the query in its hour's bucket.
    void record(DNSQueryAction action, std::string_view domain, TimePoint time);
    // Keeps the buckets of the 24 hours ending with the reference hour, and later ones.
    void prune(TimePoint referenceDate);

    bool operator==(const DNSStats24h&) const = default;
};

void to_json(nlohmann::json& json, const DNSHourlyBucket& bucket);
// Strict: all five keys required.
void from_json(const nlohmann::json& json, DNSHourlyBucket& bucket);
void to_json(nlohmann::json& json, const DNSStats24h& stats);
// Strict: "buckets" and "topBlockedCounts" required.
void from_json(const nlohmann::json& json, DNSStats24h& stats);
