/*
 * Counts DNS queries by hour and blocked names by frequency, and stores both as JSON. Each
 * recorded query first drops the hours that have left the window, then raises the counters of its
 * own hour; a blocked one also raises the count of its name. Totals are not stored but summed from
 * the buckets on request, so they cover whatever buckets are present, and only recording or an
 * explicit prune removes old ones. Additions saturate and decoded counts are raised to at least
 * zero, which keeps the figures from going negative.
 */
#include "dns-core/config/DNSStats24h.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// The file is outside input: counters near the limits must not wrap a sum into a
// negative figure, so sums stop at the int64 bounds.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_add_overflow(a, b, &result))
        return result;
    // Only two numbers of the same sign can overflow, so the sign of b tells which bound was
    // crossed: the maximum plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The member pointer selects the counter, so one loop serves all four totals. No buckets give 0.
std::int64_t sum(const std::vector<DNSHourlyBucket>& buckets, std::int64_t DNSHourlyBucket::*counter) {
    std::int64_t total = 0;
    for (const DNSHourlyBucket& bucket : buckets)
        total = saturatingAdd(total, bucket.*counter);
    return total;
}

// The counter an action raises beside the total; failed queries have none.
std::int64_t* counterFor(DNSHourlyBucket& bucket, DNSQueryAction action) {
    switch (action) {
        case DNSQueryAction::blocked:
            return &bucket.blockedQueries;
        case DNSQueryAction::cached:
            return &bucket.cachedQueries;
        case DNSQueryAction::allowed:
        case DNSQueryAction::rewritten:
            return &bucket.allowedQueries;
        case DNSQueryAction::failed:
            // Null tells record that only the total rises, so callers must test the pointer before
            // writing through it.
            return nullptr;
    }
    return nullptr;
}

}  // namespace

std::int64_t DNSStats24h::hourNumber(TimePoint time) {
    // floor, not truncation: 1969-12-31 23:30 is hour -1, not 0.
    return std::chrono::floor<std::chrono::hours>(time.time_since_epoch()).count();
}

std::int64_t DNSStats24h::totalQueries() const { return sum(buckets, &DNSHourlyBucket::totalQueries); }
std::int64_t DNSStats24h::blockedQueries() const { return sum(buckets, &DNSHourlyBucket::blockedQueries); }
std::int64_t DNSStats24h::cachedQueries() const { return sum(buckets, &DNSHourlyBucket::cachedQueries); }
std::int64_t DNSStats24h::allowedQueries() const { return sum(buckets, &DNSHourlyBucket::allowedQueries); }

double DNSStats24h::blockRatioPercent() const {
    const std::int64_t total = totalQueries();
    if (total < 1)
        return 0;
    // Both counts become doubles before the division, as integer division would drop the fraction:
    // 50 blocked of 200 gives 25, not 0.
    return static_cast<double>(blockedQueries()) / static_cast<double>(total) * 100.0;
}

void DNSStats24h::prune(TimePoint referenceDate) {
    // The reference hour is itself one of the 24: for hour 100 the oldest kept is 77, and 77 to
    // 100 makes 24 hours.
    const std::int64_t oldest = hourNumber(referenceDate) - 23;
    std::erase_if(buckets, [oldest](const DNSHourlyBucket& bucket) { return bucket.hourEpoch < oldest; });
}

void DNSStats24h::record(DNSQueryAction action, std::string_view domain, TimePoint time) {
    const std::int64_t hour = hourNumber(time);
    // Pruning comes before the search because erasing from the vector would invalidate the
    // iterator that find_if returns.
    prune(time);
    auto found = std::find_if(buckets.begin(), buckets.end(),
                              [hour](const DNSHourlyBucket& bucket) { return bucket.hourEpoch == hour; });
    if (found != buckets.end()) {
        found->totalQueries = saturatingAdd(found->totalQueries, 1);
        if (std::int64_t* counter = counterFor(*found, action))
            *counter = saturatingAdd(*counter, 1);
    } else {
        // The counters not named here start at 0, so the action's own counter can be set to 1
        // without adding.
        DNSHourlyBucket bucket{.hourEpoch = hour, .totalQueries = 1};
        if (std::int64_t* counter = counterFor(bucket, action))
            *counter = 1;
        buckets.push_back(bucket);
        // Queries may arrive out of order: one for hour 98 after a bucket for hour 99 is appended
        // last and has to move forward.
        std::stable_sort(buckets.begin(), buckets.end(), [](const DNSHourlyBucket& a, const DNSHourlyBucket& b) {
            return a.hourEpoch < b.hourEpoch;
        });
    }
    if (action != DNSQueryAction::blocked)
        return;
    // A new name starts at 0 through operator[]. Lower-casing makes spellings that differ only in
    // case share one count. The reference points into the map, so it must not be used once the map
    // is replaced below.
    std::int64_t& count = topBlockedCounts[ZembUnicode::lowercased(domain)];
    count = saturatingAdd(count, 1);
    // The cut happens at the 251st name and leaves 150, so 101 further new names must arrive
    // before the next sort. The name just counted can itself be cut if its count is low.
    if (topBlockedCounts.size() <= maxBlockedNames)
        return;
    // The copy comes out of the map in name order, and the stable sort below relies on that to
    // settle ties.
    std::vector<std::pair<std::string, std::int64_t>> ranked(topBlockedCounts.begin(), topBlockedCounts.end());
    // Ties go to the name that sorts first, so the cut is the same on every run.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // This can only shrink the list, since more than 250 names are present here.
    ranked.resize(keptBlockedNames);
    topBlockedCounts = std::map<std::string, std::int64_t>(std::make_move_iterator(ranked.begin()),
                                                          std::make_move_iterator(ranked.end()));
}

void to_json(nlohmann::json& json, const DNSHourlyBucket& bucket) {
    json = nlohmann::json{
        {"hourEpoch", bucket.hourEpoch},
        {"totalQueries", bucket.totalQueries},
        {"blockedQueries", bucket.blockedQueries},
        {"cachedQueries", bucket.cachedQueries},
        {"allowedQueries", bucket.allowedQueries},
    };
}

namespace {

// A count below zero is no count: it reads as 0 rather than lowering the sums.
std::int64_t nonNegativeCount(const nlohmann::json& json, const char* key) {
    return std::max<std::int64_t>(0, ZembJSONReader::required<std::int64_t>(json, key));
}

}  // namespace

void from_json(const nlohmann::json& json, DNSHourlyBucket& bucket) {
    using ZembJSONReader::required;
    // The hour is not raised to zero like the counts, because hours before 1970 are validly
    // negative.
    bucket = DNSHourlyBucket{
        .hourEpoch = required<std::int64_t>(json, "hourEpoch"),
        .totalQueries = nonNegativeCount(json, "totalQueries"),
        .blockedQueries = nonNegativeCount(json, "blockedQueries"),
        .cachedQueries = nonNegativeCount(json, "cachedQueries"),
        .allowedQueries = nonNegativeCount(json, "allowedQueries"),
    };
}

void to_json(nlohmann::json& json, const DNSStats24h& stats) {
    json = nlohmann::json{{"buckets", stats.buckets}, {"topBlockedCounts", stats.topBlockedCounts}};
}

void from_json(const nlohmann::json& json, DNSStats24h& stats) {
    using ZembJSONReader::required;
    // Decoding into a local leaves the caller's stats unchanged if any key or value is rejected.
    // Buckets outside the window are not dropped here; the next record does that.
    DNSStats24h decoded;
    decoded.buckets = required<std::vector<DNSHourlyBucket>>(json, "buckets");
    const nlohmann::json& counts = ZembJSONReader::member(json, "topBlockedCounts");
    // items() also walks arrays, giving the indexes as keys, so without this check a list would be
    // read as names "0", "1" and so on.
    if (!counts.is_object())
        ZembJSON::throwDecodingError(counts, "topBlockedCounts is not an object.");
    for (const auto& [name, count] : counts.items())
        decoded.topBlockedCounts[name] = std::max<std::int64_t>(0, ZembJSONReader::int64(count));
    stats = std::move(decoded);
}
