/*
 * Turns query log data and the chosen language into the strings and colours the studio draws. The
 * functions share no state: each result depends on the arguments, and for times also on the
 * system's time zone. Labels, badges and the hint pick between their English and Turkish wording
 * through one helper, while a row's detail text and its colour are chosen separately from the same
 * log entry. Those two must keep testing the matched rule alike, or a row's colour would no longer
 * fit its text.
 */
#include "ZembDNS/Studio/ZembDNSStudioText.hpp"

#include <QDateTime>
#include <QTimeZone>

#include "ZembKit/core/Localization/ZembText.hpp"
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
    // Reached only by a value outside the listed modes, which gets an empty label.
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
    // An action outside the list falls back to the caller's accent, the colour cached answers
    // have.
    return accent;
}

QString time(std::chrono::system_clock::time_point timestamp) {
    // Fractions of a second are cut, not rounded: 12:00:00.999 still reads 12:00:00.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timestamp.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss"));
}

QString rowDetail(const DNSQueryLogEntry& entry) {
    if (entry.matchedRule)
        return QStringLiteral("· ") + QString::fromStdString(*entry.matchedRule);
    // Without this test, front() on an empty list would be undefined behaviour.
    if (!entry.answers.empty())
        return QStringLiteral("→ ") + QString::fromStdString(entry.answers.front());
    return {};
}

QColor rowDetailColor(const DNSQueryLogEntry& entry) {
    // Covers both the answer text and the empty detail.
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

}  // namespace ZembDNSStudioText
