/*
 * Exercises the DNS reply cache: what makes up its key, how a hit is rewritten for the asker, when
 * entries expire or are evicted, and how it holds up under several threads. Most tests store at a
 * fixed time and look up at chosen later ones, so expiry is tested without waiting. The counters
 * are checked as closely as the replies, and each look-up moves them, including those made only to
 * see whether a name is there. Later tests aim at the table in which a thread remembers earlier
 * hits, which must never outlive a change to the cache. The last one measures the arena shared by
 * the whole process.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/cache/DNSCacheArena.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An arbitrary fixed moment, 438,000 hours after the clock's epoch. Tests pass it and offsets from
// it explicitly, so their results do not depend on when they run.
const DNSCache::TimePoint t0 = DNSCache::TimePoint{} + std::chrono::hours(24 * 365 * 50);
// Part of the key: the same question stored under another scope is a different entry.
const std::string scope = "doh_post|https://doh.example/dns-query";

// Five bytes: the ID with its high byte first, two flag bytes, and a marker at the end that tells
// one store from another. This is shorter than a DNS header, so there are no records whose TTLs
// could be counted down.
Bytes reply(std::uint16_t id, std::uint8_t marker) {
    return {std::uint8_t(id >> 8), std::uint8_t(id), 0x81, 0x80, marker};
}

// Uses the type and scope that has() asks for, and always the ID 0x1111, so a hit that keeps the
// stored ID can be told from one that carries the asker's.
void storeName(DNSCache& cache, const std::string& name, std::uint32_t ttl, DNSCache::TimePoint now,
               std::uint8_t marker = 0) {
    cache.store(name, 1, scope, reply(0x1111, marker), "NOERROR", {"A 192.0.2.1"}, ttl, now);
}

// Not a neutral question: it adds a hit or a miss, and finding an expired entry also removes it
// and counts an eviction. Counters compared after it must allow for that.
bool has(DNSCache& cache, const std::string& name, DNSCache::TimePoint now) {
    return cache.lookup(name, 1, scope, 7, now).has_value();
}

}  // namespace

TEST(DNSCache, KeyCoversNormalisedNameTypeScopeClassAndDnssecBits) {
    DNSCache cache(64);
    cache.store("WWW.Example.COM.", 1, scope, reply(0x1111, 1), "NOERROR", {}, 60, t0);
    struct Case {
        const char* name;
        std::uint16_t type;
        std::string scope;
        DNSCache::QueryVariant variant;
        bool hit;
    };
    // Letter case and dots at either end do not matter to the key, while type, scope, class and
    // the two DNSSEC bits each do. Only one entry is stored, so every miss comes from the one part
    // that differs.
    const Case cases[] = {
        {"www.example.com", 1, scope, {}, true},
        {"..www.example.com", 1, scope, {}, true},
        {"WWW.EXAMPLE.COM...", 1, scope, {}, true},
        {"www.example.com", 28, scope, {}, false},
        {"www.example.com", 1, "dot_tls|one.one.one.one:853", {}, false},
        {"www.example.com", 1, scope, {.qClass = 3}, false},
        {"www.example.com", 1, scope, {.dnssecOK = true}, false},
        {"www.example.com", 1, scope, {.checkingDisabled = true}, false},
        {" www.example.com", 1, scope, {}, false},  // no trimming in the cache
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache.lookup(c.name, c.type, c.scope, 1, t0 + 1s, c.variant).has_value(), c.hit) << c.name;
    }
}

TEST(DNSCache, HitCarriesTheNewIdAndNeverChangesTheStoredBytes) {
    DNSCache cache(64);
    cache.store("a.example", 1, scope, reply(0x1111, 9), "NOERROR", {"A 192.0.2.1"}, 100, t0);
    auto first = cache.lookup("a.example", 1, scope, 0xABCD, t0 + 40s);
    auto second = cache.lookup("a.example", 1, scope, 0x0102, t0 + 40s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->wireResponse, (Bytes{0xAB, 0xCD, 0x81, 0x80, 9}));
    EXPECT_EQ(second->wireResponse, (Bytes{0x01, 0x02, 0x81, 0x80, 9}));
    // The entry must still hold ID 0x1111 after two hits with other IDs. Hits share the stored
    // bytes, so writing the ID into them would give one asker's ID to the next.
    const auto stored = first->entry->wireResponse();
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), (Bytes{0x11, 0x11, 0x81, 0x80, 9}));
    // 100 s at the store less the 40 s since.
    EXPECT_DOUBLE_EQ(first->remainingTTL, 60.0);
    EXPECT_EQ(first->responseCode(), "NOERROR");
    EXPECT_EQ(first->answers(), std::vector<std::string>{"A 192.0.2.1"});

    // A one-byte reply has no room for the two-byte ID and must come back unchanged rather than be
    // written past its end.
    cache.store("short", 1, scope, Bytes{0x42}, "NOERROR", {}, 10, t0);
    EXPECT_EQ(cache.lookup("short", 1, scope, 0xFFFF, t0)->wireResponse, Bytes{0x42});
}

TEST(DNSCache, ExpiryIsExactlyAtExpiresAt) {
    DNSCache cache(64);
    storeName(cache, "a", 30, t0);
    // One microsecond before the 30 s are up the entry still answers; at 30 s sharp it no longer
    // does.
    EXPECT_TRUE(has(cache, "a", t0 + 30s - 1ns * 1000));
    EXPECT_FALSE(has(cache, "a", t0 + 30s));
    // The values are entries, hits, misses and evictions. The late look-up counts as a miss, and
    // the removal of the expired entry as an eviction.
    EXPECT_EQ(cache.stats(), (DNSCacheStats{0, 1, 1, 1}));
}

TEST(DNSCache, StoreReplacesAndTtlZeroStoresNothing) {
    DNSCache cache(64);
    storeName(cache, "a", 30, t0, 1);
    storeName(cache, "a", 30, t0, 2);
    EXPECT_EQ(cache.stats(), (DNSCacheStats{1, 0, 0, 0}));
    // A TTL of 0 neither stores the new reply nor removes the old one: marker 2 is still the
    // answer below.
    storeName(cache, "a", 0, t0, 3);
    EXPECT_EQ(cache.stats(), (DNSCacheStats{1, 0, 0, 0}));
    EXPECT_EQ(cache.lookup("a", 1, scope, 1, t0)->wireResponse.back(), 2);
}

TEST(DNSCache, EvictionRemovesExpiredFirstThenSoonestToNinetyPercent) {
    // 64 live entries expiring one second apart; one more store cuts to 57.
    DNSCache cache(64);
    // TTLs rise with the number, so n0 to n7 are the eight that expire soonest.
    for (int i = 0; i < 64; ++i)
        storeName(cache, "n" + std::to_string(i), 100 + i, t0);
    storeName(cache, "extra", 1000, t0);
    // The 65th entry goes over the limit, and the cut goes to nine tenths of 64, rounded down: 57.
    // That evicts 65 - 57 = 8.
    EXPECT_EQ(cache.stats(), (DNSCacheStats{57, 0, 0, 8}));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(has(cache, "n" + std::to_string(i), t0)) << i;
    EXPECT_TRUE(has(cache, "n8", t0));
    EXPECT_TRUE(has(cache, "extra", t0));

    // Three entries already expired: they go, and nothing live is evicted.
    DNSCache expiring(64);
    for (int i = 0; i < 3; ++i)
        storeName(expiring, "old" + std::to_string(i), 10, t0);
    for (int i = 0; i < 61; ++i)
        storeName(expiring, "n" + std::to_string(i), 1000, t0);
    storeName(expiring, "new", 1000, t0 + 20s);
    // At 20 s the three old entries are past their 10 s. Removing them leaves 61, the new one
    // makes 62, and since that is within the limit there is no cut to 57.
    EXPECT_EQ(expiring.stats(), (DNSCacheStats{62, 0, 0, 3}));
}

TEST(DNSCache, LimitsAndLoweringTheLimitEvictsAtOnce) {
    DNSCache big(100000);
    // 70,000 is more than setMaxEntries would allow, which shows that its ceiling does not apply
    // to the constructor.
    for (int i = 0; i < 70000; ++i)
        storeName(big, "n" + std::to_string(i), 100, t0);
    EXPECT_EQ(big.stats().entryCount, 70000);  // the constructor has no upper bound

    DNSCache cache(10);  // raised to 64
    // setMaxEntries takes no time argument, so these entries are stored by the real clock and are
    // still live when it evicts.
    auto now = DNSCache::Clock::now();
    for (int i = 0; i < 64; ++i)
        storeName(cache, "n" + std::to_string(i), 1000 + i, now);
    EXPECT_EQ(cache.stats().entryCount, 64);
    cache.setMaxEntries(100000);  // held to 50000
    for (int i = 64; i < 1000; ++i)
        storeName(cache, "n" + std::to_string(i), 1000 + i, now);
    EXPECT_EQ(cache.stats().entryCount, 1000);
    cache.setMaxEntries(10);  // held to 64, evicts to 57 at once
    // Lowering the limit does not wait for the next store: 1000 - 57 = 943 entries go now. They
    // are the ones that expire soonest, so n943 to n999 stay.
    EXPECT_EQ(cache.stats().entryCount, 57);
    EXPECT_TRUE(has(cache, "n999", now));
}

TEST(DNSCache, FlushPruneAndStats) {
    DNSCache cache(64);
    storeName(cache, "a", 10, t0);
    storeName(cache, "b", 100, t0);
    storeName(cache, "c", 100, t0);
    EXPECT_EQ(cache.pruneExpired(t0 + 5s), 0);
    // Pruning uses the same edge as a look-up: an entry with a TTL of 10 is gone at exactly 10 s.
    EXPECT_EQ(cache.pruneExpired(t0 + 10s), 1);
    EXPECT_TRUE(has(cache, "b", t0));
    EXPECT_TRUE(has(cache, "c", t0));
    EXPECT_TRUE(has(cache, "b", t0));
    EXPECT_FALSE(has(cache, "zzz", t0));
    // Three hits and one miss.
    EXPECT_DOUBLE_EQ(cache.stats().hitRatePercent(), 75.0);
    cache.flush();
    // The two entries flushed count as evictions on top of the pruned one, and the hit and miss
    // counts survive the flush.
    EXPECT_EQ(cache.stats(), (DNSCacheStats{0, 3, 1, 3}));
    // With no look-ups at all the rate is 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(DNSCacheStats{}.hitRatePercent(), 0.0);

    nlohmann::json json = DNSCacheStats{1, 2, 3, 4};
    EXPECT_EQ(json, (nlohmann::json{{"entryCount", 1}, {"hits", 2}, {"misses", 3}, {"evictions", 4}}));
    EXPECT_EQ(json.get<DNSCacheStats>(), (DNSCacheStats{1, 2, 3, 4}));
    // Reading back is strict: a missing counter throws instead of becoming 0.
    json.erase("hits");
    EXPECT_ANY_THROW(json.get<DNSCacheStats>());
}

TEST(DNSCache, ConcurrentUseKeepsCountersConsistent) {
    DNSCache cache(64);
    constexpr int threads = 8, rounds = 4000;
    auto now = DNSCache::Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // 200 names compete for 64 places, so the threads keep evicting one another's
                // entries while others read them.
                std::string name = "n" + std::to_string((t * 31 + i) % 200);
                if (i % 3 == 0) {
                    storeName(cache, name, 1 + i % 50, now);
                } else {
                    // Entries live 1 to 50 s and are asked for up to 59 s ahead, so hits, plain
                    // misses and expiries all occur.
                    auto hit =
                        cache.lookup(name, 1, scope, std::uint16_t(i), now + std::chrono::seconds(i % 60));
                    if (hit) {
                        EXPECT_EQ(hit->wireResponse[0] << 8 | hit->wireResponse[1], i & 0xFFFF);
                    }
                }
                if (i % 500 == 0)
                    cache.pruneExpired(now + 10s);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    DNSCacheStats stats = cache.stats();
    // Each thread looks up in the rounds not divisible by 3: 4000 - 1334 = 2666, or 21,328 for all
    // eight. A lost or doubled count would break the sum.
    int lookups = 0;
    for (int i = 0; i < rounds; ++i)
        lookups += i % 3 != 0;
    EXPECT_EQ(stats.hits + stats.misses, std::int64_t(lookups) * threads);
    EXPECT_LE(stats.entryCount, 64);
}

// A hit's records carry the time they have left: each TTL as received less the whole
// seconds since the store, never below 0, in every section; a TTL with its top bit set
// is 0 from the start (RFC 2181 section 8); OPT's TTL field holds its flags and stays.
// Under the lock, through the thread's table and copied alike.
TEST(DNSCache, HitsCountEveryRecordsTTLDownButOPTs) {
    // www.zemb.test: two answers, one authority, three additional addresses and an OPT
    // record with the DO bit, the names compressed as upstreams send them.
    const Bytes stored = DNSTestMessage()
                             .header(0x1111, 0x8180, 1, 2, 1, 4)
                             .question("www.zemb.test", 1)
                             .pointer(12).recordFixed(1, 1, 300, 4).bytes({192, 0, 2, 1})
                             .pointer(12).recordFixed(1, 1, 5, 4).bytes({192, 0, 2, 2})
                             .pointer(16).recordFixed(2, 1, 3600, 5).bytes({2, 'n', 's'}).pointer(16)
                             .bytes({2, 'n', 's'}).pointer(16).recordFixed(1, 1, 120, 4).bytes({192, 0, 2, 53})
                             .pointer(16).recordFixed(1, 1, 0x80000000, 4).bytes({192, 0, 2, 54})
                             .pointer(16).recordFixed(1, 1, 0xFFFFFFFF, 4).bytes({192, 0, 2, 55})
                             .u8(0).recordFixed(41, 1232, 0x00008000, 0)
                             .wire();
    struct Record {
        const char* label;
        // A pointer to member, so one loop can check records from different sections of the
        // packet.
        std::vector<DNSResourceRecord> DNSPacket::*section;
        std::size_t index;
        std::array<std::uint32_t, 5> ttl;  // at +0, +0.9 s, +3 s, +3.99 s, +14 s
    };
    const Record records[] = {
        {"answer A, TTL 300", &DNSPacket::answers, 0, {300, 300, 297, 297, 286}},
        {"answer A, TTL 5: 0 once its time is up", &DNSPacket::answers, 1, {5, 5, 2, 2, 0}},
        {"authority NS, TTL 3600", &DNSPacket::authorities, 0, {3600, 3600, 3597, 3597, 3586}},
        {"additional A, TTL 120", &DNSPacket::additionals, 0, {120, 120, 117, 117, 106}},
        {"additional A, TTL 2^31", &DNSPacket::additionals, 1, {0, 0, 0, 0, 0}},
        {"additional A, TTL 2^32 - 1", &DNSPacket::additionals, 2, {0, 0, 0, 0, 0}},
        {"additional OPT, flags DO", &DNSPacket::additionals, 3,
         {0x8000, 0x8000, 0x8000, 0x8000, 0x8000}},
    };
    // Only whole seconds count: 0.9 s takes nothing off and 3.99 s takes off 3. At 14 s the record
    // with TTL 5 is held at 0, while the entry, stored for 15 s, still answers.
    const std::array<DNSCache::TimePoint, 5> times = {t0, t0 + 900ms, t0 + 3s, t0 + 3990ms, t0 + 14s};

    DNSCache cache(64);
    cache.store("www.zemb.test", 1, scope, stored, "NOERROR", {}, 15, t0);
    for (std::size_t step = 0; step < times.size(); ++step) {
        // The first look-up finds the entry under the lock, later ones in the thread's table.
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE("step " + std::to_string(step) + (way == 2 ? ", copied" : ""));
            const Bytes wire = way < 2 ? cache.lookup("www.zemb.test", 1, scope, 0xABCD, times[step])->wireResponse
                                       : cache.copyAnswer("www.zemb.test", 1, scope, 0xABCD, times[step], {},
                                                          false)->wireResponse;
            ASSERT_EQ(wire.size(), stored.size());
            const DNSPacket packet = DNSWireCodec::parse(wire);
            for (const Record& record : records)
                EXPECT_EQ(((packet.*record.section).at(record.index)).ttl, record.ttl[step]) << record.label;
            // Nothing else changed: the same message with the received TTLs back in.
            DNSPacket received = DNSWireCodec::parse(stored);
            // Undoes the two changes a hit may make, the ID here and the TTLs below, so that the
            // comparison covers every other part of the message.
            received.header.id = 0xABCD;
            DNSPacket restored = packet;
            for (const Record& record : records)
                (restored.*record.section)[record.index].ttl = ((received.*record.section)[record.index]).ttl;
            EXPECT_EQ(restored, received);
        }
    }
    // The entry's own TTL of 15 ends it, even though several of its records would have time left.
    EXPECT_FALSE(cache.lookup("www.zemb.test", 1, scope, 1, t0 + 15s));

    // A record that runs past the end: the whole ones before it count down, and nothing
    // after it is touched.
    Bytes cut = DNSTestMessage()
                    .header(0x1111, 0x8180, 1, 2)
                    .question("cut.zemb.test", 1)
                    .pointer(12).recordFixed(1, 1, 300, 4).bytes({192, 0, 2, 1})
                    .pointer(12).recordFixed(1, 1, 300, 40).bytes({192, 0, 2, 2})
                    .wire();
    cache.store("cut.zemb.test", 1, scope, cut, "NOERROR", {}, 60, t0);
    // Asks with the stored ID, so that only the TTL bytes can differ from the original.
    const Bytes counted = cache.lookup("cut.zemb.test", 1, scope, 0x1111, t0 + 10s)->wireResponse;
    // Header, question, then each record's owner pointer and type and class before its TTL.
    const std::size_t firstTTL = 12 + 15 + 4 + 2 + 4;
    // The first TTL is at 12 + 15 + 4 + 2 + 4 = 37. From there, 4 bytes of TTL, 2 of length, 4 of
    // address, 2 of pointer and 4 of type and class lead to 53.
    const std::size_t secondTTL = firstTTL + 4 + 2 + 4 + 2 + 4;
    Bytes expected = cut;
    // 300 is 0x012C and 300 - 10 = 290 is 0x0122, so only the lowest byte really changes.
    expected[firstTTL + 2] = 0x01;  // 290
    expected[firstTTL + 3] = 0x22;
    EXPECT_EQ(counted, expected);
    // 0x012C is still 300: this record claims 40 bytes of data but has 4, so its TTL is not
    // counted down.
    EXPECT_EQ(Bytes(counted.begin() + secondTTL, counted.begin() + secondTTL + 4), (Bytes{0, 0, 0x01, 0x2C}));
}

namespace {

// A reply whose bytes 4…7 carry a serial number, so a reader can tell which store it saw.
Bytes serialReply(std::uint32_t serial) {
    // The serial has its high byte first and stays clear of bytes 0 and 1, which a hit overwrites
    // with the asker's ID.
    return {0x11, 0x11, 0x81, 0x80, std::uint8_t(serial >> 24), std::uint8_t(serial >> 16), std::uint8_t(serial >> 8),
            std::uint8_t(serial)};
}

// Reverses serialReply and needs at least eight bytes. The casts come before the shifts so that a
// high byte is not shifted into the sign bit of an int.
std::uint32_t serialOf(const Bytes& wire) {
    return std::uint32_t(wire[4]) << 24 | std::uint32_t(wire[5]) << 16 | std::uint32_t(wire[6]) << 8 | wire[7];
}

}  // namespace

// A thread answers a repeated question from what it found before; whatever the cache did
// since, on this thread or another, shows at once.
TEST(DNSCache, RepeatedHitsSeeEveryChangeAtOnce) {
    struct Case {
        const char* name;
        std::function<void(DNSCache&)> change;
        std::optional<std::uint8_t> marker;  // the next hit's, or a miss
        DNSCacheStats stats;                 // after the three look-ups
    };
    // Every case starts with two entries and two hits. Pruning at 50 s takes "a", stored for 40 s,
    // but leaves "b", stored for 100 s.
    const Case cases[] = {
        {"replaced", [](DNSCache& cache) { storeName(cache, "a", 100, t0, 2); }, 2, {2, 3, 0, 0}},
        {"flushed", [](DNSCache& cache) { cache.flush(); }, std::nullopt, {0, 2, 1, 2}},
        {"pruned", [](DNSCache& cache) { cache.pruneExpired(t0 + 50s); }, std::nullopt, {1, 2, 1, 1}},
        {"evicted", [](DNSCache& cache) {
             // With "a" and "b" there, n61 fills the cache to 64. n62 makes 65 and forces the cut
             // to 57, which takes "a" and "b" among its eight, as they expire soonest. n63 then
             // makes 58.
             for (int i = 0; i < 64; ++i)
                 storeName(cache, "n" + std::to_string(i), 1000, t0);
         },
         std::nullopt, {58, 2, 1, 8}},
        {"expired", [](DNSCache&) {}, std::nullopt, {1, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        for (bool otherThread : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (otherThread ? " on another thread" : ""));
            DNSCache cache(64);
            storeName(cache, "a", 40, t0, 1);
            storeName(cache, "b", 100, t0, 1);
            // Two look-ups, so that this thread has already answered from what it remembers before
            // the change comes.
            ASSERT_TRUE(has(cache, "a", t0 + 1s));
            ASSERT_TRUE(has(cache, "a", t0 + 2s));
            if (otherThread) {
                // Joined at once: the change is complete before the next look-up, so a stale
                // answer could not be put down to timing.
                std::thread([&] { c.change(cache); }).join();
            } else {
                c.change(cache);
            }
            // The expiring case asks at the very moment the entry expires.
            const auto now = std::string(c.name) == "expired" ? t0 + 40s : t0 + 3s;
            auto hit = cache.lookup("a", 1, scope, 7, now);
            ASSERT_EQ(hit.has_value(), c.marker.has_value());
            if (hit)
                EXPECT_EQ(hit->wireResponse.back(), *c.marker);
            EXPECT_EQ(cache.stats(), c.stats);
        }
    }
}

TEST(DNSCache, CachesOnOneThreadNeverAnswerForEachOther) {
    DNSCache first(64), second(64);
    storeName(first, "a", 100, t0, 1);
    storeName(second, "a", 100, t0, 2);
    // Both caches hold the same key with different markers. Asking in turn, more than once, would
    // show a remembered hit from one being served for the other.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(first.lookup("a", 1, scope, 7, t0)->wireResponse.back(), 1);
        EXPECT_EQ(second.lookup("a", 1, scope, 7, t0)->wireResponse.back(), 2);
    }
    second.flush();
    EXPECT_TRUE(has(first, "a", t0));
    EXPECT_FALSE(has(second, "a", t0));
    {
        // Its entry is remembered by this thread when the cache ends. A later cache at the same
        // address must not be taken for it.
        DNSCache gone(64);
        storeName(gone, "b", 100, t0, 3);
        EXPECT_TRUE(has(gone, "b", t0));
    }
    DNSCache later(64);  // perhaps where the last one was
    EXPECT_FALSE(has(later, "b", t0));
}

TEST(DNSCache, CopiedAnswerMatchesLookup) {
    DNSCache cache(64);
    cache.store("a.example", 1, scope, reply(0x1111, 9), "NXDOMAIN", {"x", "y"}, 100, t0);
    for (int round = 0; round < 2; ++round) {  // found under the lock, then through the thread's table
        // The last argument asks for the response code and answer texts. The name is spelled
        // differently from the stored one, so normalising is checked on this path too.
        auto withTexts = cache.copyAnswer("A.example.", 1, scope, 0xABCD, t0 + 40s, {}, true);
        ASSERT_TRUE(withTexts);
        EXPECT_EQ(withTexts->wireResponse, (Bytes{0xAB, 0xCD, 0x81, 0x80, 9}));
        EXPECT_DOUBLE_EQ(withTexts->remainingTTL, 60.0);
        EXPECT_EQ(withTexts->responseCode, "NXDOMAIN");
        EXPECT_EQ(withTexts->answers, (std::vector<std::string>{"x", "y"}));
        // Without the texts the reply bytes are the same, and the code and answers stay empty.
        auto bare = cache.copyAnswer("a.example", 1, scope, 0x0102, t0 + 40s, {}, false);
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->wireResponse, (Bytes{0x01, 0x02, 0x81, 0x80, 9}));
        EXPECT_TRUE(bare->responseCode.empty() && bare->answers.empty());
    }
    EXPECT_FALSE(cache.copyAnswer("a.example", 1, scope, 1, t0 + 100s, {}, true));
    EXPECT_FALSE(cache.copyAnswer("a.example", 28, scope, 1, t0, {}, true));
    // Two hits in each of two rounds, then a miss on the expired entry, which removes it, and a
    // miss on the other type.
    EXPECT_EQ(cache.stats(), (DNSCacheStats{0, 4, 2, 1}));
}

// Readers hammer a few names while one writer keeps replacing them with higher serials
// and now and then flushes. A reader never sees a serial older than one it saw before,
// nor older than the writer had published when the look-up began; every look-up counts.
TEST(DNSCache, ConcurrentHitsReplacementsAndFlushesStayOrdered) {
    DNSCache cache(64);
    constexpr int readers = 4, names = 4, rounds = 3000;
    const auto now = DNSCache::Clock::now();
    std::array<std::atomic<std::uint32_t>, names> published{};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> lookups{0};
    auto name = [](int i) { return "n" + std::to_string(i); };

    std::thread writer([&] {
        for (std::uint32_t serial = 1; serial <= rounds; ++serial) {
            for (int i = 0; i < names; ++i) {
                cache.store(name(i), 1, scope, serialReply(serial), "NOERROR", {}, 100, now);
                // Published only after the store has finished, with release order to match the
                // reader's acquire. The other way round, a reader could demand a serial that is
                // not in the cache yet.
                published[i].store(serial, std::memory_order_release);
            }
            // Flushes come at serials 50, 150 and so on up to 2950. The 50 rounds after the last
            // one store all four names again, which the final entry count relies on.
            if (serial % 100 == 50)
                cache.flush();
        }
        done = true;
    });
    std::vector<std::thread> workers;
    for (int r = 0; r < readers; ++r) {
        workers.emplace_back([&, r] {
            std::array<std::uint32_t, names> seen{};
            std::int64_t count = 0;
            // The step also runs after a miss, so count covers every look-up, as the sum at the
            // end needs. Readers start at different names.
            for (int i = r; !done.load(); i = (i + 1) % names, ++count) {
                // Read before the look-up: whatever was published by now is the oldest serial a
                // hit may show.
                const std::uint32_t before = published[i].load(std::memory_order_acquire);
                auto hit = cache.copyAnswer(name(i), 1, scope, std::uint16_t(count), now, {}, false);
                if (!hit)
                    continue;
                const std::uint32_t serial = serialOf(hit->wireResponse);
                EXPECT_EQ(hit->wireResponse[0] << 8 | hit->wireResponse[1], count & 0xFFFF);
                EXPECT_GE(serial, before);
                EXPECT_GE(serial, seen[i]);
                seen[i] = serial;
                // Stops after a failure so that the loop does not repeat the same message until
                // the writer ends.
                if (::testing::Test::HasFailure())
                    break;
            }
            lookups += count;
        });
    }
    writer.join();
    for (auto& worker : workers)
        worker.join();
    const DNSCacheStats stats = cache.stats();
    EXPECT_EQ(stats.hits + stats.misses, lookups.load());
    EXPECT_EQ(stats.entryCount, names);
}

// Entries live in the cache's own memory and give it back when they leave, by eviction,
// flush or the end of the cache, also when another thread's table held them last.
TEST(DNSCache, EntriesGiveTheirMemoryBackWhenTheyLeave) {
    DNSCacheArena& arena = DNSCacheArena::shared();
    // The arena serves the whole process and may hold slabs from earlier tests, so the limits
    // below are relative to this figure.
    const std::size_t before = arena.mappedBytes();
    const std::string longAnswer(300, 'x');
    {
        DNSCache cache(2000);
        // Ten times as many entries as the cache may hold, with varying sizes and TTLs, so most
        // are evicted along the way and their memory has to be used again.
        for (int i = 0; i < 20000; ++i) {
            cache.store("host" + std::to_string(i) + ".example", 1, scope, Bytes(60 + i % 200, 0x2A), "NOERROR",
                        {"A 192.0.2.1", longAnswer}, 60 + i % 600, t0);
        }
        EXPECT_LE(cache.stats().entryCount, 2000);
        // 2,000 entries of about 400 to 700 bytes and their index, all in the arena.
        EXPECT_GE(arena.mappedBytes(), before + 2000 * 400);
        // If evicted entries kept their memory, 20,000 of at least 400 bytes would need 8,000,000
        // bytes, well over these 4,194,304.
        EXPECT_LE(arena.mappedBytes(), before + 4 * 1024 * 1024);
        // The look-up puts the entry in the table of a second thread, which ends before the flush;
        // that table must not keep the entry's memory.
        std::thread([&cache] {
            auto hit = cache.lookup("host19999.example", 1, scope, 7, t0);
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->answers(), (std::vector<std::string>{"A 192.0.2.1", std::string(300, 'x')}));
        }).join();
        cache.flush();
        EXPECT_EQ(cache.stats().entryCount, 0);
    }
    // Checked after the cache itself has ended. The allowance is 44 slabs of 64 KB, 2,883,584
    // bytes, because the arena may keep an empty slab for a size it has served.
    EXPECT_LE(arena.mappedBytes(), before + 44 * 64 * 1024);
}
