// The query-log exports and the live tile: static, pure apart from the clock, the
// process id, the bus and the file the user chose; they touch neither the store's files
// nor its lock.
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Platform/ZembUserFile.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

std::string DNSConfigStore::exportLogsJSON(const std::vector<DNSQueryLogEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const DNSQueryLogEntry& entry : entries) {
        nlohmann::json object = entry;
        // The export's dates have whole seconds, like every file the store writes.
        object["timestamp"] = ZembISO8601::format(entry.timestamp);
        // No JSON form for NaN or infinity: fail rather than write a null no reader takes.
        object["latencyMs"] = ZembJSON::finiteNumber(entry.latencyMs);
        list.push_back(std::move(object));
    }
    // Invalid UTF-8 in a name is replaced, never thrown.
    return ZembJSON::pretty(list);
}

std::string DNSConfigStore::csvSafeField(std::string_view text) {
    // Judged on the first byte: a leading "\r\n", or "=" followed by a combining mark,
    // is guarded too.
    return ZembByteFormatter::csvSafeField(text);
}

void DNSConfigStore::writeExport(const std::filesystem::path& path, std::string_view text) {
    ZembUserFile::write(path, text);
}

std::string DNSConfigStore::exportLogsCSV(const std::vector<DNSQueryLogEntry>& entries) {
    std::string csv = "timestamp,domain,record_type,action,response_code,latency_ms,upstream,matched_rule,category,answers\n";
    for (const DNSQueryLogEntry& entry : entries) {
        std::string answers;
        for (std::size_t index = 0; index < entry.answers.size(); ++index) {
            if (index > 0)
                answers += "; ";
            answers += entry.answers[index];
        }
        const std::string fields[] = {
            ZembISO8601::formatWithFractionalSeconds(entry.timestamp),
            entry.domain,
            entry.recordType,
            std::string(entry.action.rawValue()),
            entry.responseCode,
            ZembNumberFormat::fixed(entry.latencyMs, 3),
            entry.upstreamName,
            entry.matchedRule.value_or(""),
            entry.categoryName.value_or(""),
            answers,
        };
        bool first = true;
        for (const std::string& field : fields) {
            if (!first)
                csv += ',';
            first = false;
            // Names come off the wire: a stray byte must not make the file unreadable as UTF-8.
            csv += csvSafeField(ZembUTF8::lossyDecode(field));
        }
        csv += '\n';
    }
    return csv;
}

ZembLiveActivityTile DNSConfigStore::makeLiveActivityTile(bool shieldEnabled, bool proxyRunning,
                                                          std::int64_t blockedCount24h,
                                                          std::string_view upstreamSummary,
                                                          NetworkProfileKind activeProfile, double blockRatioPercent) {
    double progress = blockRatioPercent / 100.0;
    if (std::isnan(progress) || progress < 0)
        progress = 0;
    else if (progress > 1)
        progress = 1;
    const std::string summary(upstreamSummary);
    const std::string primary = shieldEnabled
                                    ? ZembNumberFormat::integer(blockedCount24h) + " blocked \u00B7 " + summary
                                    : "Shield Paused \u00B7 " + summary;
    ZembLiveActivityTile::Tone tone = !shieldEnabled ? ZembLiveActivityTile::Tone::warning
                                      : proxyRunning ? ZembLiveActivityTile::Tone::active
                                                     : ZembLiveActivityTile::Tone::neutral;
    return ZembLiveActivityTile(ZembSuiteApp::zembDNS, std::chrono::system_clock::now(),
                                static_cast<std::int32_t>(::getpid()),
                                shieldEnabled ? "DNS Shield Active" : "DNS Shield Paused",
                                shieldEnabled ? "DNS Kalkanı Aktif" : "DNS Kalkanı Duraklatıldı", primary,
                                std::string(activeProfile.slug()), progress,
                                shieldEnabled ? "lock.shield.fill" : "shield.slash.fill", tone, 62);
}

void DNSConfigStore::publishLiveActivityTile(bool shieldEnabled, bool proxyRunning, std::int64_t blockedCount24h,
                                             std::string_view upstreamSummary, NetworkProfileKind activeProfile,
                                             double blockRatioPercent, const ZembSuiteTelemetryBus& bus) {
    bus.publishLiveTile(makeLiveActivityTile(shieldEnabled, proxyRunning, blockedCount24h, upstreamSummary,
                                             activeProfile, blockRatioPercent),
                        true);
}
