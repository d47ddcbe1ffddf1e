// Blocklist engine costs on the paths that matter: installing a subscribed list of a
// million names (time, and resident memory it keeps), and the verdict for one query
// name against lists of growing size.
//
// Counters: rss_extra_MiB is the resident memory the installed list keeps, read from
// /proc/self/statm before parsing and after installing (parse transients freed).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long resident = 0;
    statm >> total >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string randomLabel(std::mt19937_64& random, int minimum, int maximum) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<int> length(minimum, maximum);
    std::uniform_int_distribution<int> letter(0, 35);
    std::string label(static_cast<std::size_t>(length(random)), 'a');
    for (char& c : label)
        c = alphabet[letter(random)];
    label.front() = 'a' + static_cast<char>(letter(random) % 26);
    return label;
}

// Three-label names like those of real hosts lists: "<host>.<site>.<tld>", 20
// characters on average; the same seed gives the same names.
template <typename Visit>
void forEachListName(std::size_t count, std::uint64_t seed, Visit visit) {
    static const char* tlds[] = {"com", "net", "org", "io", "info", "xyz", "de", "ru", "co", "top"};
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < count; ++i)
        visit(randomLabel(random, 3, 9) + "." + randomLabel(random, 4, 12) + "." + tlds[random() % 10]);
}

std::vector<std::string> listNames(std::size_t count, std::uint64_t seed) {
    std::vector<std::string> names;
    names.reserve(count);
    forEachListName(count, seed, [&](std::string name) { names.push_back(std::move(name)); });
    return names;
}

std::string hostsFile(std::size_t count, std::uint64_t seed) {
    std::string text = "# Title: generated hosts file\n127.0.0.1 localhost\n::1 localhost\n\n";
    forEachListName(count, seed, [&](const std::string& name) {
        text += "0.0.0.0 ";
        text += name;
        text += '\n';
    });
    return text;
}

const std::set<BlocklistCategory> allCategories = [] {
    auto all = BlocklistCategory::allCases();
    return std::set<BlocklistCategory>(all.begin(), all.end());
}();

void BM_ParseAndInstallHostsFile(benchmark::State& state) {
    std::string text = hostsFile(static_cast<std::size_t>(state.range(0)), 1);
    double extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<BlocklistEngine>(allCategories, std::vector<std::string>{},
                                                        std::vector<std::string>{});
        // Memory the generator freed must not be counted as reused by the list.
        ::malloc_trim(0);
        double before = residentMiB();
        state.ResumeTiming();

        engine->setRemoteList("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "Hosts",
                              BlocklistEngine::parseRules(text));

        state.PauseTiming();
        extra = std::max(extra, residentMiB() - before);
        benchmark::DoNotOptimize(engine->totalActiveRuleCount());
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
    state.counters["text_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["rss_extra_MiB"] = extra;
}
BENCHMARK(BM_ParseAndInstallHostsFile)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseAdblockList(benchmark::State& state) {
    std::string text = "[Adblock Plus]\n! Title: generated\n";
    forEachListName(static_cast<std::size_t>(state.range(0)), 2,
                    [&](const std::string& name) { text += "||" + name + "^\n"; });
    for (auto _ : state)
        benchmark::DoNotOptimize(BlocklistEngine::parseRules(text).totalRuleCount());
}
BENCHMARK(BM_ParseAdblockList)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One engine per list size: all six categories, a custom list and one installed list.
// Query names stored back to back, so that reading the input costs the benchmark
// little next to the engine's own memory traffic.
struct QueryNames {
    std::string characters;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;

    void add(const std::string& name) {
        spans.emplace_back(static_cast<std::uint32_t>(characters.size()),
                           static_cast<std::uint32_t>(name.size()));
        characters += name;
    }
    std::string_view operator[](std::size_t index) const {
        return std::string_view(characters).substr(spans[index].first, spans[index].second);
    }
    std::size_t size() const { return spans.size(); }
};

struct EvaluateFixture {
    std::unique_ptr<BlocklistEngine> engine;
    QueryNames misses;  // four labels, nothing matches
    QueryNames hits;    // four labels, under a listed name
};

EvaluateFixture& fixture(std::size_t listSize) {
    static std::mutex mutex;
    static std::map<std::size_t, EvaluateFixture> fixtures;
    std::lock_guard lock(mutex);
    auto found = fixtures.find(listSize);
    if (found != fixtures.end())
        return found->second;
    EvaluateFixture& made = fixtures[listSize];
    auto names = listNames(listSize, 3);
    made.engine = std::make_unique<BlocklistEngine>(
        allCategories, std::vector<std::string>{"mine.example", "=exact.example"},
        std::vector<std::string>{"allowed.example"});
    made.engine->setRemoteList("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "Hosts",
                               BlocklistEngine::parseRules(hostsFile(listSize, 3)));
    // 64Ki names visited in random order, so the lookups miss the caches as real
    // traffic over a large list would.
    std::mt19937_64 random(4);
    constexpr std::size_t queries = 65536;
    for (std::size_t i = 0; i < queries; ++i) {
        made.misses.add("www." + randomLabel(random, 3, 8) + "." + randomLabel(random, 5, 10) + ".com");
        made.hits.add("www." + names[random() % names.size()]);
    }
    return made;
}

void evaluateNames(benchmark::State& state, bool hits) {
    EvaluateFixture& data = fixture(static_cast<std::size_t>(state.range(0)));
    const auto& queries = hits ? data.hits : data.misses;
    std::size_t next = 0;
    std::size_t blocked = 0;
    for (auto _ : state) {
        BlocklistDecision decision = data.engine->evaluate(queries[next]);
        blocked += decision.isBlocked();
        benchmark::DoNotOptimize(decision);
        next = (next + 1) & (queries.size() - 1);
    }
    state.counters["blocked_share"] = static_cast<double>(blocked) / static_cast<double>(state.iterations());
}

void BM_EvaluateFourLabelMiss(benchmark::State& state) {
    evaluateNames(state, false);
}
void BM_EvaluateFourLabelHit(benchmark::State& state) {
    evaluateNames(state, true);
}
BENCHMARK(BM_EvaluateFourLabelMiss)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_EvaluateFourLabelHit)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);

// The same name over and over: the cost without cache misses.
void BM_EvaluateSameName(benchmark::State& state) {
    EvaluateFixture& data = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(data.engine->evaluate("www.ads.tracker.com"));
}
BENCHMARK(BM_EvaluateSameName)->Arg(1'000'000);

// Verdicts from several threads at once share the engine's one lock.
void BM_EvaluateThreaded(benchmark::State& state) {
    EvaluateFixture& data = fixture(1'000'000);
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 4099;
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.engine->evaluate(data.misses[next]));
        next = (next + 1) & (data.misses.size() - 1);
    }
}
BENCHMARK(BM_EvaluateThreaded)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
