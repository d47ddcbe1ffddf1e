#pragma once

#include <QColor>
#include <QString>

#include <string>

#include <chrono>
#include <cstdint>

#include "ZembDNS/ViewModel/VEZIzarevTab.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/forwarder/DNSQueryAction.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"
#include "dns-core/forwarder/ProxyRuntimeSnapshot.hpp"

struct ZembDNSConfig;

// The studio's texts and colours that depend on data, in one place so that views and
// tests read the same values. Numbers a user reads are in the language's own form
// (ZembNumberText); machine values (addresses, ports) are not.
namespace ZembDNSStudioText {

QString text(ZembLanguage language, std::string_view en, std::string_view tr);

// The colour of rewrites across the studio (sRGB 184, 146, 255).
QColor rewritePurple();

QString filterLabel(QueryLogFilterMode mode, ZembLanguage language);
QString actionBadge(DNSQueryAction action, ZembLanguage language);
QColor actionColor(DNSQueryAction action, QColor accent);
// Where a row's answer came from: the upstream's name, or the forwarder's own sources
// ("TTL Cache", "Local Rewrite", "ZembDNS Shield") in the user's language.
QString rowUpstream(const std::string& upstreamName, ZembLanguage language);

// "HH:mm:ss" in the local time zone.
QString time(std::chrono::system_clock::time_point timestamp);
// "· rule" when a rule matched, else "→ first answer", else "→ NXDOMAIN", "→ NODATA" (a
// NOERROR without records) or another response code; empty without one.
QString rowDetail(const DNSQueryLogEntry& entry);
QColor rowDetailColor(const DNSQueryLogEntry& entry);

// The empty stream's hint for the listening port.
QString emptyStreamHint(std::uint16_t port, ZembLanguage language);

// Shield tab: "12.5% block rate", "83% · 412 entries" (German "12,5 % Sperrrate").
QString blockRateSubtitle(double blockRatioPercent, ZembLanguage language);
QString hitRateSubtitle(double hitRatePercent, std::int64_t entries, ZembLanguage language);
// "Upstream: … (DoH (POST)) · Profile: Home · 12 rules · 2 rewrites".
QString upstreamLine(const ZembDNSConfig& config, std::int64_t ruleCount, ZembLanguage language);
int enabledRewriteCount(const ZembDNSConfig& config);
// "UDP+TCP", "UDP", "TCP" or "OFF".
QString listenerTransport(const ProxyRuntimeSnapshot& status);
QString statusPill(const ProxyRuntimeSnapshot& status, ZembLanguage language);
QColor statusPillColor(const ProxyRuntimeSnapshot& status);
// The share of the track a top-blocked bar fills: count ÷ maxCount within [0.05, 1].
double topBlockedRatio(std::int64_t count, std::int64_t maxCount);

}  // namespace ZembDNSStudioText
