// The pipeline's cost per query without the network: a blocked name, a rewritten name
// and a name answered from the cache, on one thread and on several at once (which shows
// what the shared locks cost), with and without a query-log callback.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <vector>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"

namespace {

const DNSUpstreamConfiguration upstream = DNSUpstreamConfiguration::make(
    DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "", "https://upstream.bench.test/dns-query");

thread_local std::int64_t loggedOnThisThread = 0;

struct Fixture {
    std::shared_ptr<DNSCache> cache = std::make_shared<DNSCache>(DNSCache::maximumConfigurableEntries);
    std::shared_ptr<EncryptedDNSResolver> resolver = std::make_shared<EncryptedDNSResolver>(cache);
    std::shared_ptr<LocalDNSProxyServer> server;

    explicit Fixture(bool log) {
        auto blocklist = std::make_shared<BlocklistEngine>(
            std::set<BlocklistCategory>{BlocklistCategory::ads},
            std::vector<std::string>{"blocked.bench.test"}, std::vector<std::string>{});
        auto rewrites = std::make_shared<DNSRewriteEngine>(
            std::vector<DNSRewriteRule>{DNSRewriteRule::make("printer.lan", "192.168.1.10")});
        server = LocalDNSProxyServer::create(blocklist, resolver, rewrites,
                                             {.shieldEnabled = true,
                                              .upstream = upstream,
                                              .sinkholeMode = SinkholeMode::nxdomain,
                                              .cacheEnabled = true});
        // Counted per thread: one counter shared by every thread would measure this
        // benchmark's own contention rather than the pipeline's.
        if (log)
            server->setCallbacks([](const DNSQueryLogEntry&) { ++loggedOnThisThread; }, nullptr);
        // The reply an upstream gave for the cached name.
        const auto query = DNSWireCodec::buildQuery(1, "c1.bench.test", DNSRecordType::a, 1, true, false);
        auto reply = DNSWireCodec::buildLocalRewriteResponse(query, "192.0.2.1", 3600).wire;
        cache->store("c1.bench.test", 1, EncryptedDNSResolver::cacheScope(upstream), reply, "NOERROR",
                     {"192.0.2.1"}, 3600, DNSCache::Clock::now());
    }
};

void runPipeline(benchmark::State& state, const char* name) {
    static Fixture* fixture = nullptr;
    if (state.thread_index() == 0)
        fixture = new Fixture(state.range(0) != 0);
    const auto query = DNSWireCodec::buildQuery(0x1234, name, DNSRecordType::a, 1, true, false);
    std::size_t answered = 0;
    for (auto _ : state) {
        fixture->server->processQueryPacket(query, "127.0.0.1:53000", [&](LocalDNSProxyServer::Reply reply) {
            answered += reply.has_value();
        });
    }
    if (answered != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a query got no local answer");
    if (state.thread_index() == 0) {
        delete fixture;
        fixture = nullptr;
    }
}

void BM_Blocked(benchmark::State& state) {
    runPipeline(state, "x.blocked.bench.test");
}
void BM_Rewritten(benchmark::State& state) {
    runPipeline(state, "printer.lan");
}
void BM_Cached(benchmark::State& state) {
    runPipeline(state, "c1.bench.test");
}

// A query whose question is one name of 128 labels of 63 bytes (8,193 bytes in wire
// form), followed by 4,094 CNAME records pointing at it: 65,531 bytes. Reading such a
// message whole cost half a second and 100 MB; a query should cost what its question
// costs. Reports the process's peak memory growth while it runs.
std::vector<std::uint8_t> overlongNameMessage() {
    std::vector<std::uint8_t> wire = {0x0B, 0xAD, 0x01, 0x00, 0, 1, 0x0F, 0xFE, 0, 0, 0, 0};
    for (int label = 0; label < 128; ++label) {
        wire.push_back(63);
        wire.insert(wire.end(), 63, static_cast<std::uint8_t>('a' + label % 26));
    }
    wire.insert(wire.end(), {0, 0, 1, 0, 1});
    // The first record's data is "abcde" and the long name; the others point at it.
    wire.insert(wire.end(), {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 8, 5, 'a', 'b', 'c', 'd', 'e', 0xC0, 0x0C});
    for (int i = 1; i < 4094; ++i)
        wire.insert(wire.end(), {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C});
    return wire;
}

long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_OverlongNameQuery(benchmark::State& state) {
    Fixture fixture(false);
    const auto message = overlongNameMessage();
    const long peakBefore = peakResidentKB();
    for (auto _ : state) {
        fixture.server->processQueryPacket(message, "127.0.0.1:53000", [](LocalDNSProxyServer::Reply reply) {
            benchmark::DoNotOptimize(reply);
        });
    }
    state.counters["bytes"] = static_cast<double>(message.size());
    state.counters["peakGrowthMB"] = static_cast<double>(peakResidentKB() - peakBefore) / 1024.0;
}

// Arg: 1 with a query-log callback, 0 without.
BENCHMARK(BM_Blocked)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Rewritten)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Cached)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_OverlongNameQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
