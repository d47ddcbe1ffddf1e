// The configuration store's hot paths: counting one query into the 24-hour statistics
// (once per answered query) and loading and saving a large configuration (every
// settings change, and every change notice from the command-line tool).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dns-core/config/DNSConfigStore.hpp"

namespace {

namespace fs = std::filesystem;

void BM_StatsRecordQuery(benchmark::State& state) {
    const DNSQueryAction actions[] = {DNSQueryAction::allowed, DNSQueryAction::blocked, DNSQueryAction::cached,
                                      DNSQueryAction::rewritten, DNSQueryAction::failed};
    std::vector<std::string> names;
    // 1001 names: every fifth query is blocked, so all of them get blocked in turn and
    // the name map is cut now and then, as under real traffic.
    for (int i = 0; i < 1001; ++i)
        names.push_back("Tracker" + std::to_string(i) + ".Example.COM");
    DNSStats24h stats;
    auto time = std::chrono::system_clock::now();
    std::size_t index = 0;
    for (auto _ : state) {
        stats.record(actions[index % 5], names[index % names.size()], time);
        time += std::chrono::seconds(1);  // a day of buckets is walked through
        ++index;
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_StatsRecordQuery);

// A store over a fresh temporary folder, removed at the end.
struct LargeStore {
    fs::path folder;
    ZembDNSConfig config;

    LargeStore() {
        std::string pattern = (fs::temp_directory_path() / "zemb-config-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        for (int i = 0; i < 1000; ++i)
            config.localRewrites.push_back(
                DNSRewriteRule::make("host" + std::to_string(i) + ".lan", "192.168.1." + std::to_string(i % 250),
                                     "printer"));
        for (int i = 0; i < 10000; ++i)
            config.customBlocklist.push_back("ads" + std::to_string(i) + ".example.net");
    }
    ~LargeStore() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

void BM_ConfigSaveLarge(benchmark::State& state) {
    LargeStore large;
    DNSConfigStore store(large.folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.saveConfig(large.config));
    state.SetLabel(std::to_string(fs::file_size(store.configURL())) + " bytes");
}
BENCHMARK(BM_ConfigSaveLarge)->Unit(benchmark::kMillisecond);

void BM_ConfigLoadLarge(benchmark::State& state) {
    LargeStore large;
    DNSConfigStore store(large.folder);
    if (!store.saveConfig(large.config)) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        ZembDNSConfig loaded = store.loadConfig();
        if (loaded.customBlocklist.size() != 10000)
            state.SkipWithError("wrong configuration loaded");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_ConfigLoadLarge)->Unit(benchmark::kMillisecond);

}  // namespace
