/*
 * Turns benchmark latencies into bar lengths and tones; the value from maxMs serves as the scale
 * for barFraction.
 */
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSLatencyScale.hpp"

#include <algorithm>

namespace EncryptedDNSLatencyScale {

double maxMs(const std::vector<DNSBenchmarkResult>& results) {
    double largest = 100;
    for (const DNSBenchmarkResult& result : results) {
        if (result.latencyMs)
            largest = std::max(largest, *result.latencyMs);
    }
    return largest;
}

double barFraction(std::optional<double> latencyMs, double maxMs) {
    // Written as a negation so that a NaN scale ends here too.
    if (!(maxMs > 0) || !latencyMs)
        return 0.04;
    // On a scale of 200, 50 ms gives 0.25, while 4 ms gives 0.02 and is raised to 0.06.
    return std::clamp(*latencyMs / maxMs, 0.06, 1.0);
}

BarTone barColour(const DNSBenchmarkResult& result, int rank) {
    if (!result.latencyMs || !result.succeeded)
        return BarTone::fadedDanger;
    if (rank == 1 || *result.latencyMs < 35)
        return BarTone::success;
    if (*result.latencyMs < 90)
        return BarTone::accent;
    return BarTone::warning;
}

}  // namespace EncryptedDNSLatencyScale
