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

// "HH:mm:ss" in the local time zone, in the language's digits.
QString time(std::chrono::system_clock::time_point timestamp, ZembLanguage language = ZembLanguage::en);
// "· rule" when a rule matched, else "→ first answer", else "→ NXDOMAIN", "→ NODATA" (a
// NOERROR without records) or another response code; empty without one.
QString rowDetail(const DNSQueryLogEntry& entry);
QColor rowDetailColor(const DNSQueryLogEntry& entry);
// A row's latency as the row shows it: "0.4 ms", "42 ms", German "0,4 ms", Arabic in its
// digits. The log's own formattedLatency() stays the locale-free form that is copied.
QString rowLatency(const DNSQueryLogEntry& entry, ZembLanguage language);
// A top-blocked name's count: "38×", Arabic "٣٨×".
QString topBlockedCount(std::int64_t count, ZembLanguage language);
// A reason in the system's or the resolver's English words, made to sit in a translated
// sentence: in a right-to-left language each clause ("UDP :5354 — Address already in use")
// is a left-to-right run of its own and the clauses follow the sentence's direction, so
// that a line which wraps keeps every clause's order. Other languages get it as it is.
std::string reasonInSentence(const std::string& reason, ZembLanguage language);
// The hero's line for a listener that could not take its port.
QString notListeningLine(std::uint16_t port, const std::string& reason, ZembLanguage language);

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
