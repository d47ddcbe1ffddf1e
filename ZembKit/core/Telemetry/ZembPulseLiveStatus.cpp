/*
 * Picks the headline temperature of a system monitor record and converts the record to and from
 * JSON. Sensor readings that are absent stay absent both ways: the writer leaves the key out and
 * the reader asks for it as optional. The other fields must be present for a record to decode. A
 * new field needs a line in both converters, under the same key.
 */
#include "ZembKit/core/Telemetry/ZembPulseLiveStatus.hpp"

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

// Presence decides, not value, so a processor reading of 0 still wins. With no processor reading,
// 48 for the system-on-chip and 61 for graphics, the result is 48. It is empty when all three are
// absent.
std::optional<double> ZembPulseLiveStatus::headlineTempCelsius() const {
    if (cpuTempCelsius)
        return cpuTempCelsius;
    if (socTempCelsius)
        return socTempCelsius;
    return gpuTempCelsius;
}

bool ZembPulseLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return ZembLiveFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

namespace {

// Adds no key for an empty value, rather than a null, so the text shows only the sensors that gave
// a reading.
void putOptionalNumber(nlohmann::ordered_json& json, const char* key, const std::optional<double>& value) {
    if (value)
        json[key] = ZembJSON::finiteNumber(*value);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ZembPulseLiveStatus& status) {
    // Filled whole, then handed over: a throw midway leaves nothing half-built.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["timestamp"] = ZembISO8601::format(status.timestamp);
    object["senderPID"] = status.senderPID;
    object["cpuTotalPercent"] = ZembJSON::finiteNumber(status.cpuTotalPercent);
    object["gpuTotalPercent"] = ZembJSON::finiteNumber(status.gpuTotalPercent);
    object["memoryUsedPercent"] = ZembJSON::finiteNumber(status.memoryUsedPercent);
    object["swapUsedBytes"] = status.swapUsedBytes;
    putOptionalNumber(object, "cpuTempCelsius", status.cpuTempCelsius);
    putOptionalNumber(object, "gpuTempCelsius", status.gpuTempCelsius);
    putOptionalNumber(object, "socTempCelsius", status.socTempCelsius);
    // The whole-number readings are written directly, since putOptionalNumber would turn them into
    // doubles.
    if (status.fanMaxRPM)
        object["fanMaxRPM"] = *status.fanMaxRPM;
    putOptionalNumber(object, "systemWatts", status.systemWatts);
    object["healthScore"] = status.healthScore;
    object["thermalState"] = status.thermalState;
    if (status.nvmeHealthPercent)
        object["nvmeHealthPercent"] = *status.nvmeHealthPercent;
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ZembPulseLiveStatus& status) {
    using namespace ZembJSONReader;
    status.timestamp = required<TimePoint>(json, "timestamp");
    status.senderPID = required<std::int32_t>(json, "senderPID");
    status.cpuTotalPercent = required<double>(json, "cpuTotalPercent");
    status.gpuTotalPercent = required<double>(json, "gpuTotalPercent");
    status.memoryUsedPercent = required<double>(json, "memoryUsedPercent");
    status.swapUsedBytes = required<std::int64_t>(json, "swapUsedBytes");
    // Assigning the optional result also clears a reading the record held before, so decoding into
    // a used record keeps no old sensor value.
    status.cpuTempCelsius = optional<double>(json, "cpuTempCelsius");
    status.gpuTempCelsius = optional<double>(json, "gpuTempCelsius");
    status.socTempCelsius = optional<double>(json, "socTempCelsius");
    status.fanMaxRPM = optional<std::int64_t>(json, "fanMaxRPM");
    status.systemWatts = optional<double>(json, "systemWatts");
    status.healthScore = required<std::int64_t>(json, "healthScore");
    status.thermalState = required<std::string>(json, "thermalState");
    status.nvmeHealthPercent = optional<std::int64_t>(json, "nvmeHealthPercent");
}
