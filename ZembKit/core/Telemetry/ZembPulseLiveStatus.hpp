#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The system monitor's live status ("zembpulse-live.json"). The optional readings are
// sensors the publisher may lack.
struct ZembPulseLiveStatus {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint timestamp{};
    std::int32_t senderPID = 0;
    double cpuTotalPercent = 0;
    double gpuTotalPercent = 0;
    double memoryUsedPercent = 0;
    std::int64_t swapUsedBytes = 0;
    std::optional<double> cpuTempCelsius;
    std::optional<double> gpuTempCelsius;
    std::optional<double> socTempCelsius;
    std::optional<std::int64_t> fanMaxRPM;
    std::optional<double> systemWatts;
    std::int64_t healthScore = 0;
    std::string thermalState;
    std::optional<std::int64_t> nvmeHealthPercent;

    // The first present of the processor, system-on-chip and graphics temperatures.
    std::optional<double> headlineTempCelsius() const;
    bool isFresh(TimePoint now, double maxAgeSeconds) const;

    bool operator==(const ZembPulseLiveStatus&) const = default;
};

// Absent optionals are left out; reading fills in no defaults.
void to_json(nlohmann::ordered_json& json, const ZembPulseLiveStatus& status);
void from_json(const nlohmann::json& json, ZembPulseLiveStatus& status);
