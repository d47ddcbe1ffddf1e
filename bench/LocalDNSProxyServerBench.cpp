// The pipeline's cost per query without the network: a blocked name, a rewritten name
// and a name answered from the cache, on one thread and on several at once (which shows
// what the shared locks cost), with and without a query-log callback.
#include <benchmark/benchmark.h>

#include <atomic>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"

namespace {

const DNSUpstreamConfiguration upstream = DNSUpstreamConfiguration::make(
    DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "", "https://upstream.bench.test/dns-query");

struct Fixture {
    std::shared_ptr<DNSCache> cache = std::make_shared<DNSCache>(DNSCache::maximumConfigurableEntries);
    std::shared_ptr<EncryptedDNSResolver> resolver = std::make_shared<EncryptedDNSResolver>(cache);
    std::shared_ptr<LocalDNSProxyServer> server;
    std::atomic<std::int64_t> logged{0};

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
        if (log)
            server->setCallbacks([this](const DNSQueryLogEntry&) { ++logged; }, nullptr);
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

// Arg: 1 with a query-log callback, 0 without.
BENCHMARK(BM_Blocked)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Rewritten)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Cached)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
