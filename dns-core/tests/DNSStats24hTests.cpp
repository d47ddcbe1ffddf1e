/*
 * Pins down how DNSStats24h counts queries per clock hour, drops old hours, tallies blocked names
 * and is read back from JSON. Most tests call record with a fixed time and then inspect the public
 * buckets and topBlockedCounts. Others fill these members directly to reach states that recording
 * would hardly produce, such as unsorted hours or counters at the integer limits. Time is always
 * passed in, so results do not depend on the system clock.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "dns-core/config/DNSStats24h.hpp"

namespace {

using A = DNSQueryAction;
using TimePoint = DNSStats24h::TimePoint;

// Unreadable text marks the test as failed and yields the epoch, so the remaining checks still run
// on a defined value.
TimePoint at(const char* iso) {
    auto parsed = ZembISO8601::parse(iso);
    EXPECT_TRUE(parsed) << iso;
    return parsed.value_or(TimePoint{});
}

TEST(DNSStats24hTests, HourNumbersRoundDownOnBothSidesOf1970) {
    // Hours are floored, not truncated. One second before 1970 is -1/3600, which truncation would
    // turn into 0 but which belongs to hour -1; 22:59:59 is -3601 seconds and gives -2. For
    // 2026-12-14T10:59:59Z, 20801 days times 24 plus 10 hours gives 499234.
    struct Case {
        const char* time;
        std::int64_t hour;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:59:59Z", 0},
        {"1970-01-01T01:00:00Z", 1},
        {"1969-12-31T23:59:59Z", -1},
        {"1969-12-31T23:00:00Z", -1},
        {"1969-12-31T22:59:59Z", -2},
        {"2026-12-14T10:59:59Z", 499234},
        {"2026-12-14T11:00:00Z", 499235},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DNSStats24h::hourNumber(at(c.time)), c.hour) << c.time;
    // A fraction of a second before 1970 is still hour -1.
    EXPECT_EQ(DNSStats24h::hourNumber(TimePoint{} - std::chrono::milliseconds(1)), -1);

    // record has to use the same rounding, otherwise this query would land in hour 0.
    DNSStats24h stats;
    stats.record(A::allowed, "old.test", at("1969-12-31T23:30:00Z"));
    ASSERT_EQ(stats.buckets.size(), 1u);
    EXPECT_EQ(stats.buckets[0].hourEpoch, -1);
}

TEST(DNSStats24hTests, EachActionRaisesTheTotalAndItsOwnCounter) {
    // A rewritten answer counts as allowed. A failed query raises the total alone, so the three
    // other counters need not add up to totalQueries.
    struct Case {
        A action;
        std::int64_t blocked, cached, allowed;
    } cases[] = {
        {A::allowed, 0, 0, 1}, {A::rewritten, 0, 0, 1}, {A::blocked, 1, 0, 0},
        {A::cached, 0, 1, 0},  {A::failed, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (int repeat : {1, 2}) {  // a new bucket, then an existing one
            DNSStats24h stats;
            for (int i = 0; i < repeat; ++i)
                stats.record(c.action, "x.test", at("2026-12-14T10:05:00Z"));
            ASSERT_EQ(stats.buckets.size(), 1u);
            const DNSHourlyBucket& bucket = stats.buckets[0];
            EXPECT_EQ(bucket.totalQueries, repeat) << c.action.rawValue();
            EXPECT_EQ(bucket.blockedQueries, c.blocked * repeat) << c.action.rawValue();
            EXPECT_EQ(bucket.cachedQueries, c.cached * repeat) << c.action.rawValue();
            EXPECT_EQ(bucket.allowedQueries, c.allowed * repeat) << c.action.rawValue();
            // Names are tallied for blocked queries only.
            EXPECT_EQ(stats.topBlockedCounts.empty(), c.action != A::blocked);
        }
    }
}

TEST(DNSStats24hTests, QueriesFallIntoTheBucketOfTheirClockHour) {
    // Buckets follow the clock, not a sliding 60 minutes: one second across the full hour makes
    // two buckets, while 50 minutes within the same hour share one.
    DNSStats24h stats;
    stats.record(A::allowed, "a.test", at("2026-12-14T10:59:59Z"));
    stats.record(A::allowed, "a.test", at("2026-12-14T11:00:00Z"));
    ASSERT_EQ(stats.buckets.size(), 2u);
    EXPECT_EQ(stats.buckets[1].hourEpoch - stats.buckets[0].hourEpoch, 1);

    DNSStats24h same;
    same.record(A::allowed, "a.test", at("2026-12-14T10:05:00Z"));
    same.record(A::blocked, "a.test", at("2026-12-14T10:55:00Z"));
    ASSERT_EQ(same.buckets.size(), 1u);
    EXPECT_EQ(same.totalQueries(), 2);
}

TEST(DNSStats24hTests, RecordingPrunesAtItsOwnTimeAndKeepsHoursInOrder) {
    DNSStats24h stats;
    stats.record(A::allowed, "a.test", at("2026-12-13T12:00:00Z"));
    stats.record(A::allowed, "a.test", at("2026-12-13T13:00:00Z"));
    stats.record(A::blocked, "a.test", at("2026-12-14T12:30:00Z"));
    // Seen from 12:30, the 12:00 bucket of the day before is 24 hours back and goes, while the
    // 13:00 bucket is 23 hours back and stays. The window is thus the current hour and the 23
    // before it.
    ASSERT_EQ(stats.buckets.size(), 2u);
    EXPECT_EQ(stats.buckets[0].hourEpoch, DNSStats24h::hourNumber(at("2026-12-13T13:00:00Z")));

    // Two days back: newer buckets lie after that reference and stay; the old bucket
    // goes in first place and the next recording at the present prunes it again.
    stats.record(A::cached, "a.test", at("2026-12-12T12:30:00Z"));
    ASSERT_EQ(stats.buckets.size(), 3u);
    EXPECT_EQ(stats.buckets[0].hourEpoch, DNSStats24h::hourNumber(at("2026-12-12T12:30:00Z")));
    stats.record(A::allowed, "a.test", at("2026-12-14T12:40:00Z"));
    EXPECT_EQ(stats.buckets.size(), 2u);
    // Pruning touches only buckets.
    stats.prune(at("2027-01-01T00:00:00Z"));
    EXPECT_TRUE(stats.buckets.empty());
    EXPECT_EQ(stats.topBlockedCounts.at("a.test"), 1);
}

TEST(DNSStats24hTests, OutOfOrderBucketsStayUntilANewBucketSortsThem) {
    DNSStats24h stats;
    // Set by hand in the wrong order. Recording in hour 12 finds its bucket and leaves the order
    // alone; recording in hour 11 adds a bucket, and that is what sorts the list.
    stats.buckets = {{.hourEpoch = 12, .totalQueries = 1}, {.hourEpoch = 10, .totalQueries = 1}};
    const TimePoint hour11 = TimePoint{} + std::chrono::hours(11);
    stats.record(A::allowed, "a.test", TimePoint{} + std::chrono::hours(12));
    EXPECT_EQ(stats.buckets[0].hourEpoch, 12);
    stats.record(A::allowed, "a.test", hour11);
    ASSERT_EQ(stats.buckets.size(), 3u);
    EXPECT_EQ(stats.buckets[0].hourEpoch, 10);
    EXPECT_EQ(stats.buckets[1].hourEpoch, 11);
    EXPECT_EQ(stats.buckets[2].hourEpoch, 12);
    // One query from the initial value and one recorded above, so sorting moved the bucket with
    // its counts intact.
    EXPECT_EQ(stats.buckets[2].totalQueries, 2);
}

TEST(DNSStats24hTests, BlockedNamesMergeByLowerCaseAndAreCutToTheHighest150) {
    const TimePoint now = at("2026-12-14T10:00:00Z");
    DNSStats24h stats;
    stats.record(A::blocked, "Ads.Example.COM", now);
    stats.record(A::blocked, "ads.example.com", now);
    stats.record(A::blocked, "İSTANBUL.test.", now);  // full lower-casing; the dot stays
    EXPECT_EQ(stats.topBlockedCounts.at("ads.example.com"), 2);
    // The two spellings of ads.example.com share one entry, and the third name is the other.
    EXPECT_EQ(stats.topBlockedCounts.size(), 2u);

    DNSStats24h cut;
    // 250 names: name i is blocked i+1 times, so the 150 highest are names 100...249.
    for (int i = 0; i < 250; ++i)
        cut.topBlockedCounts["n" + std::to_string(i) + ".test"] = i + 1;
    cut.record(A::allowed, "new.test", now);
    // An allowed query does not trim the names, so the oversized map stays as it is.
    EXPECT_EQ(cut.topBlockedCounts.size(), 250u);
    cut.record(A::blocked, "new.test", now);
    // The blocked name joins with a count of 1 and the cut follows. The lowest count kept is 101,
    // for name 100, so the newcomer is dropped in the very call that added it.
    ASSERT_EQ(cut.topBlockedCounts.size(), 150u);
    for (int i = 100; i < 250; ++i)
        EXPECT_TRUE(cut.topBlockedCounts.contains("n" + std::to_string(i) + ".test")) << i;
    EXPECT_FALSE(cut.topBlockedCounts.contains("new.test"));
}

TEST(DNSStats24hTests, SumsAndBlockRatio) {
    DNSStats24h stats;
    // Without queries the ratio is 0 instead of a division by zero.
    EXPECT_EQ(stats.blockRatioPercent(), 0.0);
    const TimePoint now = at("2026-12-14T10:00:00Z");
    for (A action : {A::blocked, A::blocked, A::blocked, A::allowed})
        stats.record(action, "x.test", now);
    stats.record(A::cached, "x.test", now + std::chrono::hours(1));
    EXPECT_EQ(stats.totalQueries(), 5);
    EXPECT_EQ(stats.blockedQueries(), 3);
    EXPECT_EQ(stats.cachedQueries(), 1);
    EXPECT_EQ(stats.allowedQueries(), 1);
    // Removes the later hour with its cached query. That leaves 3 blocked out of 4, or 75 percent;
    // with it the ratio would be 3 of 5.
    stats.buckets.pop_back();
    EXPECT_DOUBLE_EQ(stats.blockRatioPercent(), 75.0);
}

TEST(DNSStats24hTests, SumsOfHugeCountersStopAtTheBounds) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The sum is clamped at each step, not only at the end: max plus 1 stays at max, and -5 then
    // gives max - 5, where exact arithmetic would give max - 4. As max is odd, max / 2 + 1 taken
    // twice is exactly one too many.
    struct Case {
        const char* what;
        std::vector<std::int64_t> counts;
        std::int64_t sum;
    } cases[] = {
        {"two halves and one", {max / 2 + 1, max / 2 + 1}, max},
        {"the largest twice", {max, max}, max},
        {"past the top, then back down", {max, 1, -5}, max - 5},
        {"the smallest twice", {min, min}, min},
        {"fits exactly", {max - 1, 1}, max},
    };
    for (const Case& c : cases) {
        DNSStats24h stats;
        std::int64_t hour = 0;
        for (std::int64_t count : c.counts) {
            // Each counter gets the same value, so one case exercises the four sums alike.
            stats.buckets.push_back({.hourEpoch = hour++, .totalQueries = count, .blockedQueries = count,
                                     .cachedQueries = count, .allowedQueries = count});
        }
        EXPECT_EQ(stats.totalQueries(), c.sum) << c.what;
        EXPECT_EQ(stats.blockedQueries(), c.sum) << c.what;
        EXPECT_EQ(stats.cachedQueries(), c.sum) << c.what;
        EXPECT_EQ(stats.allowedQueries(), c.sum) << c.what;
    }
    // Counting on from the largest value stays there.
    const TimePoint now = at("2026-12-14T10:00:00Z");
    DNSStats24h full;
    // The bucket carries the hour of the recording below, so record raises these full counters
    // instead of adding a bucket.
    full.buckets = {{.hourEpoch = DNSStats24h::hourNumber(now), .totalQueries = max, .blockedQueries = max}};
    full.topBlockedCounts = {{"x.test", max}};
    full.record(A::blocked, "x.test", now);
    EXPECT_EQ(full.buckets[0].totalQueries, max);
    EXPECT_EQ(full.buckets[0].blockedQueries, max);
    EXPECT_EQ(full.topBlockedCounts.at("x.test"), max);
    EXPECT_DOUBLE_EQ(full.blockRatioPercent(), 100.0);
}

TEST(DNSStats24hTests, NegativeCountsReadAsZero) {
    // The second bucket and b.test hold negative counts. They become 0 while reading, not just in
    // the sums: the total is 10 rather than -990, and the ratio is 4 of 10.
    const nlohmann::json stored = {
        {"buckets",
         {{{"hourEpoch", 7}, {"totalQueries", 10}, {"blockedQueries", 4}, {"cachedQueries", 2}, {"allowedQueries", 4}},
          {{"hourEpoch", 8}, {"totalQueries", -1000}, {"blockedQueries", -50}, {"cachedQueries", -1}, {"allowedQueries", -9}}}},
        {"topBlockedCounts", {{"a.test", 3}, {"b.test", -7}}},
    };
    const DNSStats24h stats = stored.get<DNSStats24h>();
    EXPECT_EQ(stats.totalQueries(), 10);
    EXPECT_EQ(stats.blockedQueries(), 4);
    EXPECT_EQ(stats.buckets.at(1), (DNSHourlyBucket{8, 0, 0, 0, 0}));
    EXPECT_EQ(stats.topBlockedCounts.at("b.test"), 0);
    EXPECT_DOUBLE_EQ(stats.blockRatioPercent(), 40.0);
}

TEST(DNSStats24hTests, ReadingIsStrict) {
    // Unknown keys such as "extra" are ignored, and hourEpoch may be negative, since hours before
    // 1970 are valid; only counts are raised to 0.
    const nlohmann::json good = {
        {"buckets",
         {{{"hourEpoch", -3}, {"totalQueries", 4}, {"blockedQueries", 3}, {"cachedQueries", 0}, {"allowedQueries", 1}}}},
        {"topBlockedCounts", {{"a.test", 3}}},
        {"extra", true},
    };
    DNSStats24h stats = good.get<DNSStats24h>();
    EXPECT_EQ(stats.buckets.at(0).hourEpoch, -3);
    EXPECT_EQ(stats.topBlockedCounts.at("a.test"), 3);
    // Writing and reading back must give an equal value.
    EXPECT_EQ(nlohmann::json(stats).get<DNSStats24h>(), stats);

    // Each case damages one place of the good document. The fraction matters because nlohmann's
    // plain conversion to an integer would quietly cut 1.5 to 1.
    struct Case {
        const char* what;
        nlohmann::json::json_pointer pointer;
        nlohmann::json value;  // null removes
    } cases[] = {
        {"no buckets", nlohmann::json::json_pointer("/buckets"), nullptr},
        {"no names", nlohmann::json::json_pointer("/topBlockedCounts"), nullptr},
        {"no hour", nlohmann::json::json_pointer("/buckets/0/hourEpoch"), nullptr},
        {"no cached", nlohmann::json::json_pointer("/buckets/0/cachedQueries"), nullptr},
        {"text count", nlohmann::json::json_pointer("/buckets/0/totalQueries"), "4"},
        {"fraction", nlohmann::json::json_pointer("/buckets/0/allowedQueries"), 1.5},
        {"name count text", nlohmann::json::json_pointer("/topBlockedCounts/a.test"), "3"},
        {"names as list", nlohmann::json::json_pointer("/topBlockedCounts"), nlohmann::json::array()},
    };
    for (const Case& c : cases) {
        nlohmann::json bad = good;
        // A key can only be erased from the object that holds it, so the pointer is split:
        // "/buckets/0/hourEpoch" erases "hourEpoch" from "/buckets/0".
        if (c.value.is_null())
            bad[c.pointer.parent_pointer()].erase(c.pointer.back());
        else
            bad[c.pointer] = c.value;
        // This is the base class of the library's exceptions, so a missing key and a wrong type
        // both satisfy the check.
        EXPECT_THROW(bad.get<DNSStats24h>(), nlohmann::json::exception) << c.what;
    }
}

}  // namespace
