// The upstream latency race of EncryptedDNSResolver.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The least latency a successful probe reports: an elapsed 0.03 ms is given as 0.1, so no success
// shows as zero.
constexpr double latencyFloorMs = 0.1;

// The results of one race, filled in the order the probes finish.
struct Race {
    // Guards results, since probes may finish on different threads.
    std::mutex mutex;
    std::vector<DNSBenchmarkResult> results;
    EncryptedDNSResolver::BenchmarkCompletion completion;

    // Must be called exactly once for each preset, failed or not: the race ends when the results
    // are as many as the presets, so one missing call would leave the completion uncalled.
    void finish(DNSBenchmarkResult result) {
        std::vector<DNSBenchmarkResult> finished;
        {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            if (results.size() < DNSUpstreamPreset::benchmarkPresets.size())
                return;
            // Moved out under the lock, so that sorting and the caller's completion run without
            // holding it.
            finished = std::move(results);
        }
        DNSBenchmarkResult::sortFastestFirst(finished);
        completion(std::move(finished));
    }
};

DNSBenchmarkResult failedProbe(DNSUpstreamPreset preset, std::string message) {
    return DNSBenchmarkResult::make(preset, std::nullopt, false, std::nullopt, std::move(message));
}

}  // namespace

void EncryptedDNSResolver::benchmarkPresets(std::string probeDomain, std::string nextDNSProfileID,
                                            DNSProtocolMode protocolMode, BenchmarkCompletion completion) {
    // Shared by the probes' callbacks, which may outlive this call; the last one to go frees the
    // race.
    auto race = std::make_shared<Race>();
    race->completion = std::move(completion);
    // DoH GET is raced over POST: the race compares servers, not request forms.
    const DNSProtocolMode mode =
        protocolMode == DNSProtocolMode::dotTLS ? DNSProtocolMode::dotTLS : DNSProtocolMode::dohPOST;
    const DNSUpstreamPreset cloudflare = DNSUpstreamPreset::cloudflare;

    for (DNSUpstreamPreset preset : DNSUpstreamPreset::benchmarkPresets) {
        const DNSUpstreamConfiguration upstream =
            DNSUpstreamConfiguration::make(preset, mode, nextDNSProfileID, cloudflare.defaultDoHURL(),
                                           cloudflare.defaultDoTHost(), DNSUpstreamPreset::dotPort);
        // The clock starts before the query is built, so the time covers all of the probe.
        const Clock::time_point start = Clock::now();
        std::vector<std::uint8_t> query;
        // A query that cannot be built still counts as this preset's result, and the loop goes on
        // to the next preset, so the count can be reached.
        try {
            query = DNSWireCodec::buildQuery(DNSTransactionID::random(), probeDomain, DNSRecordType::a, 1,
                                             true, false);
        } catch (...) {
            race->finish(failedProbe(
                preset, ResolveResult{std::nullopt, std::current_exception()}.errorDescription()));
            continue;
        }
        // The false keeps the cache out of it: a cached answer would time the cache and not the
        // server.
        resolveRaw(std::move(query), upstream, false, [race, preset, start](ResolveResult result) {
            if (!result.outcome) {
                race->finish(failedProbe(preset, result.errorDescription()));
                return;
            }
            // Timed from before the query was built; the outcome's own latency starts later.
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const RawResolutionOutcome& outcome = *result.outcome;
            // Success means that the server replied, even without an answer: the sample is then
            // the response code, such as NXDOMAIN, instead of the first record.
            std::string sample = outcome.answers.empty() ? outcome.responseCode : outcome.answers.front();
            race->finish(DNSBenchmarkResult::make(preset, std::max(elapsed, latencyFloorMs), true,
                                                  std::move(sample), std::nullopt));
        });
    }
}

// Blocks until the last probe has finished, so the slowest preset sets how long the call takes.
// The lambda moves from this function's own arguments, so it can run only once.
std::vector<DNSBenchmarkResult> EncryptedDNSResolver::benchmarkPresetsSync(std::string probeDomain,
                                                                           std::string nextDNSProfileID,
                                                                           DNSProtocolMode protocolMode) {
    return waitFor<std::vector<DNSBenchmarkResult>>([&](auto done) {
        benchmarkPresets(std::move(probeDomain), std::move(nextDNSProfileID), protocolMode, std::move(done));
    });
}
