#include <benchmark/benchmark.h>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

const std::string scope = "doh_post|https://cloudflare-dns.com/dns-query";
// A typical A reply: header, question and two answers, about 80 bytes.
const std::vector<std::uint8_t> replyBytes(80, 0x2A);

void BM_CacheHit(benchmark::State& state) {
    DNSCache cache(50000);
    auto now = DNSCache::Clock::now();
    for (int i = 0; i < 10000; ++i) {
        cache.store("host" + std::to_string(i) + ".example.com", 1, scope, replyBytes, "NOERROR",
                    {"A 192.0.2.1", "A 192.0.2.2"}, 300, now);
    }
    std::uint16_t id = 0;
    for (auto _ : state) {
        auto hit = cache.lookup("host4242.example.com", 1, scope, ++id, now);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CacheHit);

// A hit on a real reply (header, question and one answer) the argument's seconds after it
// was stored: at 0 the copy is left as stored, later its TTL field is counted down.
void BM_CacheHitCountedDown(benchmark::State& state) {
    DNSCache cache(50000);
    const auto now = DNSCache::Clock::now();
    const auto query = DNSWireCodec::buildQuery(1, "host4242.example.com", DNSRecordType::a, 1, true, false);
    const auto reply = DNSWireCodec::buildLocalRewriteResponse(query, "192.0.2.1", 300).wire;
    for (int i = 0; i < 10000; ++i) {
        cache.store("host" + std::to_string(i) + ".example.com", 1, scope, reply, "NOERROR", {"192.0.2.1"}, 300,
                    now);
    }
    std::uint16_t id = 0;
    for (auto _ : state) {
        auto hit = cache.copyAnswer("host4242.example.com", 1, scope, ++id, now + std::chrono::seconds(state.range(0)), {},
                                    false);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CacheHitCountedDown)->Arg(0)->Arg(100);

// New names into a cache full of live entries: each store must stay cheap, with the
// occasional cut to 90 % amortised over the stores that follow it.
void BM_CacheStoreIntoFullCache(benchmark::State& state) {
    DNSCache cache(50000);
    auto now = DNSCache::Clock::now();
    for (int i = 0; i < 50000; ++i) {
        cache.store("warm" + std::to_string(i) + ".example.com", 1, scope, replyBytes, "NOERROR", {},
                    300 + i % 3000, now);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i)
        names.push_back("new" + std::to_string(i) + ".example.com");
    std::size_t next = 0;
    for (auto _ : state) {
        cache.store(names[next++ % names.size()], 1, scope, replyBytes, "NOERROR", {}, 600, now);
    }
    state.counters["entries"] = static_cast<double>(cache.stats().entryCount);
}
BENCHMARK(BM_CacheStoreIntoFullCache);

}  // namespace
