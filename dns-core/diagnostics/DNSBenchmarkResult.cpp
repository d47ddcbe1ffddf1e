/*
 * Creates benchmark results, ranks them and converts them to and from JSON. Sorting depends wholly
 * on isOrderedBefore, and the two JSON functions mirror each other: an optional left out on
 * writing comes back as absent on reading.
 */
#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

template <typename Value>
std::optional<Value> decodeOptional(const nlohmann::json& json, const char* key) {
    // A missing key and an explicit null both give nullopt, while a value of the wrong type makes
    // get throw instead of passing for absent.
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    return found->get<Value>();
}

}  // namespace

DNSBenchmarkResult DNSBenchmarkResult::make(DNSUpstreamPreset preset, std::optional<double> latencyMs,
                                            bool succeeded, std::optional<std::string> resolvedSample,
                                            std::optional<std::string> errorMessage) {
    return DNSBenchmarkResult{
        std::string(preset.rawValue()), preset, latencyMs, succeeded, std::move(resolvedSample),
        std::move(errorMessage)};
}

bool DNSBenchmarkResult::isOrderedBefore(const DNSBenchmarkResult& a, const DNSBenchmarkResult& b) {
    if (a.latencyMs && b.latencyMs)
        return *a.latencyMs < *b.latencyMs;
    // At least one latency is missing here, so the two differ only when exactly one is present,
    // and that probe goes first. Latencies of 12.5, none and 8.0 therefore sort as 8.0, 12.5,
    // none.
    if (a.latencyMs != b.latencyMs)
        return a.latencyMs.has_value();
    // Byte order of UTF-8 is the order of the code points.
    return a.preset.displayName() < b.preset.displayName();
}

void DNSBenchmarkResult::sortFastestFirst(std::vector<DNSBenchmarkResult>& results) {
    std::stable_sort(results.begin(), results.end(), isOrderedBefore);
}

void to_json(nlohmann::json& json, const DNSBenchmarkResult& result) {
    json = nlohmann::json{{"id", result.id}, {"preset", result.preset}, {"succeeded", result.succeeded}};
    if (result.latencyMs)
        json["latencyMs"] = *result.latencyMs;
    if (result.resolvedSample)
        json["resolvedSample"] = *result.resolvedSample;
    if (result.errorMessage)
        json["errorMessage"] = *result.errorMessage;
}

void from_json(const nlohmann::json& json, DNSBenchmarkResult& result) {
    // The whole value is built before the assignment, so a missing required key, which makes at
    // throw, leaves result as it was.
    result = DNSBenchmarkResult{
        .id = json.at("id").get<std::string>(),
        .preset = json.at("preset").get<DNSUpstreamPreset>(),
        .latencyMs = decodeOptional<double>(json, "latencyMs"),
        .succeeded = json.at("succeeded").get<bool>(),
        .resolvedSample = decodeOptional<std::string>(json, "resolvedSample"),
        .errorMessage = decodeOptional<std::string>(json, "errorMessage"),
    };
}
