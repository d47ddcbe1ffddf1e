#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "ZembDNS/Widgets/ZembDNSCommandActions.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/cache/DNSCacheStats.hpp"

class QLabel;
class ZembDNSSwitch;
class VEZIzarevViewModel;
class ZembDNSPillPicker;
class ZembGlassButton;
class ZembSymbolLabel;

// The Settings tab's first card: the loopback port, the answer for blocked names, the TTL
// cache switch with its live counters, and the cache flush. Every control goes through
// the view model; none is ever disabled.
class ProxyAndSinkholeSettingsCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<std::uint16_t, 3> portChoices = {5354, 5355, 53};

    ProxyAndSinkholeSettingsCard(VEZIzarevViewModel& viewModel, const ZembDNSCommandActions& commands, QColor accent,
                                 QWidget* parent = nullptr);

    // "53 (Admin)", "5354 (Recommended)", else the plain number in every language.
    static QString portLabel(std::uint16_t port, ZembLanguage language);
    // "12 cached · 3 hits · 75% hit rate" / "12 kayıt · 3 isabet · %75 oran".
    static QString cacheCountersText(const DNSCacheStats& stats, ZembLanguage language);

private:
    void redrawTexts();
    void redrawConfig();
    void redrawCounters();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* portCaption_ = nullptr;
    ZembDNSPillPicker* portPicker_ = nullptr;
    QLabel* portHint_ = nullptr;
    QLabel* sinkholeCaption_ = nullptr;
    ZembDNSPillPicker* sinkholePicker_ = nullptr;
    ZembDNSSwitch* cacheToggle_ = nullptr;
    QLabel* cacheCounters_ = nullptr;
    ZembGlassButton* flushButton_ = nullptr;
};
