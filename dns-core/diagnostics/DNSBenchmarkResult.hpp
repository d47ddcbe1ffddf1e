#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/upstream/DNSUpstreamPreset.hpp"

// One probe of one preset in the upstream latency race. As the race produces them,
// `succeeded`, `latencyMs` and `resolvedSample` are present together, and
// `errorMessage` is present exactly when the probe failed.
//
// JSON keys are the field names. The three optional fields are written only when present
// and read as absent when missing; "id", "preset" and "succeeded" are required, and "id"
// is read as stored, not recomputed from the preset.
struct DNSBenchmarkResult {
    std::string id;  // the preset's raw value
    DNSUpstreamPreset preset;
    // From the start of the probe to its response, never below 0.1.
    std::optional<double> latencyMs;
    bool succeeded = false;
    // The first answer text, or the response code text when there is no answer.
    std::optional<std::string> resolvedSample;
    std::optional<std::string> errorMessage;

    // The initializer: `id` is the preset's raw value.
    static DNSBenchmarkResult make(DNSUpstreamPreset preset, std::optional<double> latencyMs, bool succeeded,
                                   std::optional<std::string> resolvedSample,
                                   std::optional<std::string> errorMessage);

    // The race's order: answered probes first, fastest first; failed ones after them by
    // display name. Equal latencies are not ordered against each other.
    static bool isOrderedBefore(const DNSBenchmarkResult& a, const DNSBenchmarkResult& b);
    // A stable sort under isOrderedBefore, so equal latencies keep their finishing order.
    static void sortFastestFirst(std::vector<DNSBenchmarkResult>& results);

    bool operator==(const DNSBenchmarkResult&) const = default;
};

void to_json(nlohmann::json& json, const DNSBenchmarkResult& result);
void from_json(const nlohmann::json& json, DNSBenchmarkResult& result);
