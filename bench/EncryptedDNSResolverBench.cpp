// DoH throughput and latency of the resolver against a local unbound.
//
// DoHThroughput: 10,000 distinct names with a fixed number in flight; reports queries per
// second (items_per_second), p50/p99 latency, the TCP connections the resolver opened and
// the CPU time this process spent per query (almost all of it on the DoH thread).
// DoHSingleQuery: one query at a time on the kept connection, next to what kdig +https
// measures against the same server (kdig keeps its connection open with +keepopen).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"

namespace {

struct Environment {
    Environment() {
        LocalUnbound::Options options;
        options.threads = 4;
        unbound = std::make_unique<LocalUnbound>(options);
        unbound->start();
        ::setenv("SSL_CERT_FILE", unbound->caFile().c_str(), 1);
        resolver = std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(64));
        upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                  unbound->dohURL());
    }

    std::unique_ptr<LocalUnbound> unbound;
    std::unique_ptr<EncryptedDNSResolver> resolver;
    DNSUpstreamConfiguration upstream;
};

Environment& environment() {
    static Environment shared;
    return shared;
}

std::vector<std::uint8_t> queryFor(const std::string& name, std::uint16_t id) {
    return DNSWireCodec::buildQuery(id, name, DNSRecordType::a, 1, true, false);
}

// CPU time of this process (the resolver's threads and the driving thread), in µs.
double processCPUMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

void DoHThroughput(benchmark::State& state) {
    constexpr int total = 10'000;
    const int window = static_cast<int>(state.range(0));
    Environment& env = environment();
    // Warm: a connection exists before the clock starts, as in a running forwarder.
    env.resolver->resolveRawSync(queryFor("warm.wild.zemb.test", 1), env.upstream, false);

    std::vector<double> latencies;
    std::int64_t failures = 0;
    int round = 0;
    const double cpuBefore = processCPUMicroseconds();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable changed;
        int inFlight = 0;
        int done = 0;
        std::vector<double> roundLatencies(total);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < total; ++i) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return inFlight < window; });
                ++inFlight;
            }
            std::string name = "r" + std::to_string(round) + "-q" + std::to_string(i) + ".wild.zemb.test";
            env.resolver->resolveRaw(queryFor(name, static_cast<std::uint16_t>(i + 1)), env.upstream, false,
                                     [&, i](EncryptedDNSResolver::ResolveResult result) {
                                         roundLatencies[i] = result.outcome ? result.outcome->latencyMs : -1;
                                         std::lock_guard lock(mutex);
                                         --inFlight;
                                         ++done;
                                         changed.notify_all();
                                     });
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done == total; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        for (double latency : roundLatencies) {
            if (latency < 0)
                ++failures;
            else
                latencies.push_back(latency);
        }
        ++round;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(total) * state.iterations());
    state.counters["cpu_us_per_query"] =
        (processCPUMicroseconds() - cpuBefore) / (static_cast<double>(total) * state.iterations());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    // Every TCP connection the resolver opened, the warm one included.
    state.counters["connections"] = static_cast<double>(env.resolver->dohConnectionsOpened());
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(DoHThroughput)->Arg(100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The times kdig reports for queries 2..n on one kept-open DoH connection.
std::vector<double> kdigLatencies(const Environment& env, int count) {
    std::vector<std::string> argv = {"kdig",
                                     "+https",
                                     "+keepopen",
                                     "+tls-ca=" + env.unbound->caFile().string(),
                                     "@127.0.0.1",
                                     "-p",
                                     std::to_string(env.unbound->dohPort())};
    for (int i = 0; i < count; ++i)
        argv.push_back("k" + std::to_string(i) + ".wild.zemb.test");
    ZembTestRunResult result = zembTestRun(argv);
    std::vector<double> times;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t in = line.find(") in ");
        if (line.rfind(";; From ", 0) == 0 && in != std::string::npos)
            times.push_back(std::stod(line.substr(in + 5)));
    }
    if (!times.empty())
        times.erase(times.begin());  // the first one includes the TLS handshake
    return times;
}

void DoHSingleQuery(benchmark::State& state) {
    Environment& env = environment();
    env.resolver->resolveRawSync(queryFor("warm.wild.zemb.test", 1), env.upstream, false);
    std::vector<double> latencies;
    std::uint16_t id = 0;
    for (auto _ : state) {
        ++id;
        RawResolutionOutcome outcome = env.resolver->resolveRawSync(
            queryFor("s" + std::to_string(id) + ".wild.zemb.test", id), env.upstream, false);
        latencies.push_back(outcome.latencyMs);
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["kdig_p50_ms"] = percentile(kdigLatencies(env, 50), 0.50);
}
BENCHMARK(DoHSingleQuery)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
