#pragma once

#include <QColor>
#include <QString>

#include <chrono>
#include <cstdint>

#include "ZembDNS/ViewModel/VEZIzarevTab.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/forwarder/DNSQueryAction.hpp"
#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

// The studio's texts and colours that depend on data, in one place so that views and
// tests read the same values. Numbers are formatted without the locale.
namespace ZembDNSStudioText {

QString text(ZembLanguage language, std::string_view en, std::string_view tr);

// The colour of rewrites across the studio (sRGB 184, 146, 255).
QColor rewritePurple();

QString filterLabel(QueryLogFilterMode mode, ZembLanguage language);
QString actionBadge(DNSQueryAction action, ZembLanguage language);
QColor actionColor(DNSQueryAction action, QColor accent);

// "HH:mm:ss" in the local time zone.
QString time(std::chrono::system_clock::time_point timestamp);
// "· rule" when a rule matched, else "→ first answer", else empty.
QString rowDetail(const DNSQueryLogEntry& entry);
QColor rowDetailColor(const DNSQueryLogEntry& entry);

// The empty stream's hint for the listening port.
QString emptyStreamHint(std::uint16_t port, ZembLanguage language);

}  // namespace ZembDNSStudioText
