#pragma once

#include <QColor>
#include <QPointer>
#include <QScrollArea>

#include <vector>

#include "ZembDNS/Widgets/ZembDNSCommandActions.hpp"
#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class VEZIzarevViewModel;
class ZembDNSLiveQueryStreamCard;
class ZembDNSRatioBar;
class ZembDNSShieldEmblem;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// The Shield tab: the hero card (shield state, listener, upstream, profile chips and the
// main actions), four metric tiles, the most-blocked names and the live query stream.
// Made anew each time the tab is shown, so the top-blocked list starts collapsed.
class ZembDNSShieldTab final : public QScrollArea {
    Q_OBJECT

public:
    struct Tile {
        QLabel* title;
        QLabel* value;
        ZembDNSElidedLabel* subtitle;
        ZembSymbolLabel* symbol;
    };

    ZembDNSShieldTab(VEZIzarevViewModel& viewModel, const ZembDNSCommandActions& commands, QColor accent,
                     QWidget* parent = nullptr);

    ZembDNSShieldEmblem* emblem() const { return emblem_; }
    QLabel* heroTitle() const { return heroTitle_; }
    QLabel* statusPill() const { return statusPill_; }
    QLabel* upstreamLine() const { return upstream_; }
    const std::vector<ZembGlassButton*>& profileChips() const { return chips_; }
    ZembPrimaryButton* shieldButton() const { return shieldButton_; }
    ZembGlassButton* liveTestButton() const { return liveTest_; }
    const Tile& tile(int index) const { return tiles_[static_cast<std::size_t>(index)]; }
    // Null while the statistics hold no blocked name.
    QWidget* topBlockedCard() const { return topCard_; }
    QAbstractButton* topBlockedToggle() const { return topToggle_; }
    const std::vector<ZembDNSRatioBar*>& topBlockedBars() const { return bars_; }
    const std::vector<QLabel*>& topBlockedCounts() const { return counts_; }
    ZembDNSLiveQueryStreamCard* stream() const { return stream_; }

private:
    void redraw();
    // What changes with every batch of queries: the metric tiles and the most blocked names.
    void redrawTraffic();
    void rebuildTopBlocked();
    std::vector<std::pair<std::string, long long>> topBlocked() const;

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QVBoxLayout* page_ = nullptr;
    ZembDNSShieldEmblem* emblem_ = nullptr;
    QLabel* heroTitle_ = nullptr;
    QLabel* statusPill_ = nullptr;
    QLabel* upstream_ = nullptr;
    std::vector<ZembGlassButton*> chips_;
    ZembPrimaryButton* shieldButton_ = nullptr;
    ZembGlassButton* liveTest_ = nullptr;
    ZembGlassButton* mobileConfig_ = nullptr;
    ZembGlassButton* dig_ = nullptr;
    std::vector<Tile> tiles_;
    QWidget* topCard_ = nullptr;
    QAbstractButton* topToggle_ = nullptr;
    QWidget* topContent_ = nullptr;
    bool showTopBlocked_ = false;
    std::vector<ZembDNSRatioBar*> bars_;
    std::vector<QLabel*> counts_;
    std::vector<std::pair<std::string, long long>> shownTopBlocked_;
    ZembLanguage shownTopBlockedLanguage_ = ZembLanguage::en;
    ZembDNSLiveQueryStreamCard* stream_ = nullptr;
};
