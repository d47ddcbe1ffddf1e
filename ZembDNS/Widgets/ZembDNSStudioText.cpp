/*
 * Turns query log entries, proxy status, configuration and counters into the short texts and
 * colours of the studio. Nothing is kept between calls: the language comes in as an argument, so a
 * language change means asking again. Most wordings exist as an English and Turkish pair that
 * text() resolves through zembText, while numbers are formatted beforehand and enter the templates
 * as finished strings. One log row is pieced together from several functions here, of which
 * rowDetail() and rowDetailColor() must agree on what is shown.
 */
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"

#include <QDateTime>
#include <QTimeZone>

#include "ZembDNS/ViewModel/VEZIzarevQueryLog.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

#include <algorithm>
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace ZembDNSStudioText {

QString text(ZembLanguage language, std::string_view en, std::string_view tr) {
    return QString::fromStdString(zembText(en, tr, std::nullopt, language));
}

QColor rewritePurple() {
    return QColor(184, 146, 255);
}

QString filterLabel(QueryLogFilterMode mode, ZembLanguage language) {
    switch (mode) {
        case QueryLogFilterMode::all: return text(language, "All", "Tümü");
        case QueryLogFilterMode::blocked: return text(language, "Blocked", "Engelli");
        case QueryLogFilterMode::allowed: return text(language, "Allowed", "İzinli");
        case QueryLogFilterMode::cached: return text(language, "Cached", "Önbellek");
        case QueryLogFilterMode::rewritten: return text(language, "Rewritten", "Yönlenen");
    }
    // With no default in the switch, a compiler can warn when a new mode lacks a label; a value
    // outside the cases gives an empty text.
    return {};
}

QString actionBadge(DNSQueryAction action, ZembLanguage language) {
    switch (action) {
        case DNSQueryAction::allowed: return text(language, "ALLOWED", "İZİNLİ");
        case DNSQueryAction::blocked: return text(language, "BLOCKED", "ENGELLİ");
        case DNSQueryAction::cached: return text(language, "CACHED", "ÖNBELLEK");
        case DNSQueryAction::rewritten: return text(language, "REWRITE", "YÖNLENDİ");
        case DNSQueryAction::failed: return text(language, "ERROR", "HATA");
    }
    return {};
}

QColor actionColor(DNSQueryAction action, QColor accent) {
    switch (action) {
        case DNSQueryAction::allowed: return ZembGlassTokens::success();
        case DNSQueryAction::blocked: return ZembGlassTokens::danger();
        case DNSQueryAction::cached: return accent;
        case DNSQueryAction::rewritten: return rewritePurple();
        case DNSQueryAction::failed: return ZembGlassTokens::warning();
    }
    // A value outside the cases takes the accent, the same colour as a cached answer.
    return accent;
}

QString time(std::chrono::system_clock::time_point timestamp, ZembLanguage language) {
    // Qt wants milliseconds, whatever tick the system clock has. The format then drops the
    // fraction rather than rounding it: 12:00:00.999 shows as 12:00:00.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timestamp.time_since_epoch()).count();
    const QString clock =
        QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss"));
    return QString::fromStdString(ZembNumberText::digits(language, clock.toStdString()));
}

// The lambda gives shownSource() a translator already fixed to this language, so the log code can
// offer both wordings without knowing which one is shown.
QString rowUpstream(const std::string& upstreamName, ZembLanguage language) {
    return QString::fromStdString(VEZIzarevQueryLog::shownSource(
        upstreamName, [language](std::string_view en, std::string_view tr) { return zembText(en, tr, std::nullopt, language); }));
}

QString rowDetail(const DNSQueryLogEntry& entry) {
    if (entry.matchedRule)
        return QStringLiteral("· ") + QString::fromStdString(*entry.matchedRule);
    // Only the first answer is shown, however many the entry holds.
    if (!entry.answers.empty())
        return QStringLiteral("→ ") + QString::fromStdString(entry.answers.front());
    // A negative answer holds no record: its response code is the answer.
    if (entry.responseCode == "NOERROR")
        return QStringLiteral("→ NODATA");
    // NOERROR has been dealt with above, so a code such as NXDOMAIN is shown as it stands; without
    // any code the detail stays empty.
    if (!entry.responseCode.empty())
        return QStringLiteral("→ ") + QString::fromStdString(entry.responseCode);
    return {};
}

QColor rowDetailColor(const DNSQueryLogEntry& entry) {
    // The same test that rowDetail() makes first: without a rule the text is an answer or a
    // response code, which stays muted.
    if (!entry.matchedRule)
        return ZembGlassTokens::textMuted();
    if (entry.action == DNSQueryAction::rewritten)
        return rewritePurple();
    QColor color = ZembGlassTokens::danger();
    color.setAlphaF(0.9f);
    return color;
}

QString emptyStreamHint(std::uint16_t port, ZembLanguage language) {
    // The address and its port are one value, which a right-to-left line keeps in order.
    const std::string address = "127.0.0.1:" + std::to_string(port);
    return text(
        language,
        zembTemplate("No DNS queries captured yet. Click \"Live Test\" above, point systemd-resolved or "
                     "NetworkManager at {0}, install the .mobileconfig profile on Apple devices, "
                     "or query {1} with dig.",
                     {address, address}),
        zembTemplate(
            "Henüz DNS sorgusu yakalanmadı. Yukarıdaki \"Canlı Test\" butonuna tıklayın, systemd-resolved "
            "veya NetworkManager'ı {0} adresine yönlendirin, Apple cihazlarda .mobileconfig "
            "profilini kurun veya {1} portuna dig ile sorgu gönderin.",
            {address, address}));
}

QString blockRateSubtitle(double blockRatioPercent, ZembLanguage language) {
    const std::string rate = ZembNumberText::percent(language, blockRatioPercent, 1);
    return text(language, zembTemplate("{0} block rate", {rate}), zembTemplate("{0} engel oranı", {rate}));
}

QString hitRateSubtitle(double hitRatePercent, std::int64_t entries, ZembLanguage language) {
    const std::string rate = ZembNumberText::percent(language, hitRatePercent, 0);
    const std::string count = ZembNumberText::integer(language, entries);
    // The number of entries picks the form, not the rate: 1 takes "entry", 2 takes "entries". It
    // is passed as a number of its own because {1} is already formatted text. Turkish uses one
    // form for both.
    return QString::fromStdString(zembPlural(static_cast<double>(entries), "{0} · {1} entry", "{0} · {1} entries",
                                             "{0} · {1} kayıt", {rate, count}, language));
}

// Switched-off rewrites stay in the configuration but are left out of the count.
int enabledRewriteCount(const ZembDNSConfig& config) {
    return static_cast<int>(std::count_if(config.localRewrites.begin(), config.localRewrites.end(),
                                          [](const auto& rule) { return rule.isEnabled; }));
}

QString upstreamLine(const ZembDNSConfig& config, std::int64_t ruleCount, ZembLanguage language) {
    const std::string summary = config.upstream.displaySummary();
    const std::string protocol = config.upstream.protocolLabel();
    const std::string profile = config.activeProfileKind.localizedTitle(language);
    // Each count is a text of its own, so each takes the form its own number needs.
    const std::string rules =
        zembPlural(static_cast<double>(ruleCount), "{0} rule", "{0} rules", "{0} kural", language);
    const std::string rewrites = zembPlural(static_cast<double>(enabledRewriteCount(config)), "{0} rewrite",
                                            "{0} rewrites", "{0} yönlendirme", language);
    // {3} and {4} take whole phrases such as "3 rules", already in the chosen language, so the
    // templates hold no noun for the counts.
    return text(language,
                zembTemplate("Upstream: {0} ({1}) · Profile: {2} · {3} · {4}",
                             {summary, protocol, profile, rules, rewrites}),
                zembTemplate("Üst DNS: {0} ({1}) · Profil: {2} · {3} · {4}", {summary, protocol, profile, rules, rewrites}));
}

QString listenerTransport(const ProxyRuntimeSnapshot& status) {
    // Both flags are tested together first; after the single tests, a proxy with both transports
    // up would read as UDP alone.
    if (status.udpActive && status.tcpActive)
        return "UDP+TCP";
    if (status.udpActive)
        return "UDP";
    if (status.tcpActive)
        return "TCP";
    return "OFF";
}

QString statusPill(const ProxyRuntimeSnapshot& status, ZembLanguage language) {
    if (!status.isRunning)
        return text(language, "Proxy Stopped", "Vekil Kapalı");
    return "127.0.0.1:" + QString::number(status.listeningPort) + " (" + listenerTransport(status) + ")";
}

QColor statusPillColor(const ProxyRuntimeSnapshot& status) {
    // Success needs both transports. A running proxy with one or none of them gets the warning
    // colour, and danger is left for a stopped one.
    if (status.udpActive && status.tcpActive)
        return ZembGlassTokens::success();
    return status.isRunning ? ZembGlassTokens::warning() : ZembGlassTokens::danger();
}

double topBlockedRatio(std::int64_t count, std::int64_t maxCount) {
    // A maximum of zero, as with an empty list, would divide by zero; the scale is at least 1.
    const double scale = static_cast<double>(std::max<std::int64_t>(maxCount, 1));
    // The share is held between 0.05 and 1: 30 of 120 gives 0.25, while 1 of 120 would be 0.008
    // and is raised to 0.05, so a small count still has a visible bar. A count of 0 gets 0.05 as
    // well.
    return std::min(std::max(static_cast<double>(count) / scale, 0.05), 1.0);
}

// Below one millisecond a decimal is asked for, so 0.4 ms does not round down to nothing; from 1
// ms on, whole numbers are enough.
QString rowLatency(const DNSQueryLogEntry& entry, ZembLanguage language) {
    return QString::fromStdString(
        ZembNumberText::milliseconds(language, entry.latencyMs, entry.latencyMs < 1 ? 1 : 0));
}

QString topBlockedCount(std::int64_t count, ZembLanguage language) {
    return QString::fromStdString(ZembNumberText::integer(language, count)) + QStringLiteral("\u00D7");
}

std::string reasonInSentence(const std::string& reason, ZembLanguage language) {
    // A left-to-right sentence already runs the way the reason does, so it passes through
    // unchanged.
    if (!language.isRTL())
        return reason;
    const QString separator = QStringLiteral(" \u00B7 ");
    // Each clause is wrapped as a left-to-right run of its own, and the separators stay outside
    // the runs to follow the sentence. Splitting needs this exact separator, spaces included; a
    // reason without it is handled as a single clause.
    QStringList clauses = QString::fromStdString(reason).split(separator);
    for (QString& clause : clauses)
        clause = ZembQtLayoutDirection::leftToRightRun(clause);
    // The template isolates the whole reason by its first strong character: a right-to-left
    // mark gives that isolate the sentence's direction, in which the clauses follow each other.
    return (QChar(0x200F) + clauses.join(separator)).toStdString();
}

QString notListeningLine(std::uint16_t port, const std::string& reason, ZembLanguage language) {
    // The address and its port are one value: split around a template's literal, a
    // right-to-left line drew the port first.
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The reason is prepared before it enters the template, because afterwards its clauses could
    // no longer be told from the sentence around them.
    const std::string shown = reasonInSentence(reason, language);
    return text(language,
                zembTemplate("Not listening on {0} ({1}); retried by itself until the port is free", {address, shown}),
                zembTemplate("{0} dinlenmiyor ({1}); port boşalana dek kendiliğinden yeniden denenir", {address, shown}));
}

}  // namespace ZembDNSStudioText
