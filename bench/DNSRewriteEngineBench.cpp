/*
 * Times a lookup in a rewrite engine of 201 rules for an exact name, a name under a wildcard, and
 * a name outside the rules. Each benchmark builds its engine before the loop, so only matching is
 * timed.
 */
#include <benchmark/benchmark.h>

#include "dns-core/rules/DNSRewriteEngine.hpp"

namespace {

DNSRewriteEngine makeEngine() {
    std::vector<DNSRewriteRule> rules;
    for (int i = 0; i < 200; ++i) {
        // With i below 200 the remainder is i itself, so host42.lan gets 192.168.1.42.
        rules.push_back(DNSRewriteRule::make("host" + std::to_string(i) + ".lan",
                                             "192.168.1." + std::to_string(i % 250)));
    }
    rules.push_back(DNSRewriteRule::make("*.office.lan", "10.0.0.1"));
    return DNSRewriteEngine(rules);
}

void BM_RewriteExactMatch(benchmark::State& state) {
    DNSRewriteEngine engine = makeEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.match("host42.lan"));
}
BENCHMARK(BM_RewriteExactMatch);

// The name lies two labels below office.lan, not directly under it.
void BM_RewriteWildcardMatch(benchmark::State& state) {
    DNSRewriteEngine engine = makeEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.match("printer.floor2.office.lan"));
}
BENCHMARK(BM_RewriteWildcardMatch);

// The common case on the query path: a public name that no rule covers.
void BM_RewriteMiss(benchmark::State& state) {
    DNSRewriteEngine engine = makeEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.match("www.example.com"));
}
BENCHMARK(BM_RewriteMiss);

}  // namespace
