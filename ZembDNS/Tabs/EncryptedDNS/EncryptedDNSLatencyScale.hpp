#pragma once

#include <optional>
#include <vector>

#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"

// The latency race's bar scale, without any drawing: the scale of one drawing, the share
// of the track a result fills and the tone of its fill.
namespace EncryptedDNSLatencyScale {

enum class BarTone { fadedDanger, success, accent, warning };

// The largest latency among the results that have one, but at least 100; 100 without any.
double maxMs(const std::vector<DNSBenchmarkResult>& results);
// latency ÷ maxMs held within [0.06, 1]; 0.04 without a latency or a scale.
double barFraction(std::optional<double> latencyMs, double maxMs);
// First match wins: no latency or not succeeded, rank 1, below 35 ms, below 90 ms, else.
BarTone barColour(const DNSBenchmarkResult& result, int rank);

}  // namespace EncryptedDNSLatencyScale
