#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"

#include <QDateTime>
#include <QTimeZone>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

#include <algorithm>
#include "ZembKit/ui/ZembGlassTokens.hpp"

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
        case QueryLogFilterMode::rewritten: return text(language, "Rewritten", "Yönlend.");
    }
    return {};
}

QString actionBadge(DNSQueryAction action, ZembLanguage language) {
    switch (action) {
        case DNSQueryAction::allowed: return text(language, "ALLOWED", "İZİNLİ");
        case DNSQueryAction::blocked: return text(language, "BLOCKED", "ENGELLİ");
        case DNSQueryAction::cached: return text(language, "CACHED", "ÖNBELLEK");
        case DNSQueryAction::rewritten: return text(language, "REWRITE", "YÖNLEND.");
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
    return accent;
}

QString time(std::chrono::system_clock::time_point timestamp) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timestamp.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss"));
}

QString rowDetail(const DNSQueryLogEntry& entry) {
    if (entry.matchedRule)
        return QStringLiteral("· ") + QString::fromStdString(*entry.matchedRule);
    if (!entry.answers.empty())
        return QStringLiteral("→ ") + QString::fromStdString(entry.answers.front());
    // A negative answer holds no record: its response code is the answer.
    if (entry.responseCode == "NOERROR")
        return QStringLiteral("→ NODATA");
    if (!entry.responseCode.empty())
        return QStringLiteral("→ ") + QString::fromStdString(entry.responseCode);
    return {};
}

QColor rowDetailColor(const DNSQueryLogEntry& entry) {
    if (!entry.matchedRule)
        return ZembGlassTokens::textMuted();
    if (entry.action == DNSQueryAction::rewritten)
        return rewritePurple();
    QColor color = ZembGlassTokens::danger();
    color.setAlphaF(0.9f);
    return color;
}

QString emptyStreamHint(std::uint16_t port, ZembLanguage language) {
    const std::string p = std::to_string(port);
    return text(language,
                "No DNS queries captured yet. Click \"Live Test\" above, point systemd-resolved or NetworkManager at "
                "127.0.0.1:" + p + ", install the .mobileconfig profile on Apple devices, or query 127.0.0.1:" + p +
                    " with dig.",
                "Henüz DNS sorgusu yakalanmadı. Yukarıdaki \"Canlı Test\" butonuna tıklayın, systemd-resolved veya "
                "NetworkManager'ı 127.0.0.1:" + p + " adresine yönlendirin, Apple cihazlarda .mobileconfig profilini "
                "kurun veya 127.0.0.1:" + p + " portuna dig ile sorgu gönderin.");
}

QString blockRateSubtitle(double blockRatioPercent, ZembLanguage language) {
    return QString::fromStdString(ZembNumberFormat::fixed(blockRatioPercent, 1)) + "% " +
           text(language, "block rate", "engel oranı");
}

QString hitRateSubtitle(double hitRatePercent, std::int64_t entries, ZembLanguage language) {
    return QString::fromStdString(ZembNumberFormat::fixed(hitRatePercent, 0)) + "% · " + QString::number(entries) +
           " " + text(language, "entries", "kayıt");
}

int enabledRewriteCount(const ZembDNSConfig& config) {
    return static_cast<int>(std::count_if(config.localRewrites.begin(), config.localRewrites.end(),
                                          [](const auto& rule) { return rule.isEnabled; }));
}

QString upstreamLine(const ZembDNSConfig& config, std::int64_t ruleCount, ZembLanguage language) {
    const std::string summary = config.upstream.displaySummary();
    const std::string protocol = config.upstream.protocolLabel();
    const std::string profile = config.activeProfileKind.localizedTitle(language);
    const std::string rules = std::to_string(ruleCount);
    const std::string rewrites = std::to_string(enabledRewriteCount(config));
    return text(language,
                "Upstream: " + summary + " (" + protocol + ") · Profile: " + profile + " · " + rules + " rules · " +
                    rewrites + " rewrites",
                "Üst DNS: " + summary + " (" + protocol + ") · Profil: " + profile + " · " + rules + " kural · " +
                    rewrites + " yönlendirme");
}

QString listenerTransport(const ProxyRuntimeSnapshot& status) {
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
    if (status.udpActive && status.tcpActive)
        return ZembGlassTokens::success();
    return status.isRunning ? ZembGlassTokens::warning() : ZembGlassTokens::danger();
}

double topBlockedRatio(std::int64_t count, std::int64_t maxCount) {
    const double scale = static_cast<double>(std::max<std::int64_t>(maxCount, 1));
    return std::min(std::max(static_cast<double>(count) / scale, 0.05), 1.0);
}

}  // namespace ZembDNSStudioText
