#pragma once

#include <QColor>
#include <QList>
#include <QWidget>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Telemetry/ZembVirtualMemorySummary.hpp"
#include "ZembKit/ui/Status/ZembStatusCommands.hpp"

class ZembFlowLayout;
class ZembGlassButton;
class ZembGlassCard;
class ZembStatusCapsuleLabel;
class ZembStatusHeaderLayout;
class ZembStatusSymbolLabel;
class ZembVirtualMemoryGauge;
class ZembVirtualMemoryStatPill;

// The machine's memory as the RAM application extends it, on a glass card: the title with
// its state, live and effective badges and up to three actions (Smart Offload, Thaw, Disk
// Lab); the physical and virtual gauges; four figures (swap, disk pools, sparse disks, RAM
// disks and frozen applications). Built from its inputs alone and updated in place by
// setInputs; each update asks afresh whether the RAM application's tool or entry is there.
class ZembVirtualMemoryGaugeCard : public QWidget {
    Q_OBJECT

public:
    ZembVirtualMemoryGaugeCard(ZembVirtualMemorySummary summary, ZembLanguage language, QColor accentColor,
                               ZembSuiteApp sourceApp, ZembStatusFeedback onFeedback, QWidget* parent = nullptr);

    void setInputs(ZembVirtualMemorySummary summary, ZembLanguage language, QColor accentColor, ZembSuiteApp sourceApp,
                   ZembStatusFeedback onFeedback);

    // Exactly "critical": danger; else a pool, sparse disk or RAM disk: violet; else swap in
    // use: cyan; else success.
    static QColor statusColour(const ZembVirtualMemorySummary& summary);
    // A pool, sparse disk or RAM disk, or swap in use.
    static bool isVirtualMemoryActive(const ZembVirtualMemorySummary& summary);
    // The text a Smart Offload or Thaw outcome gives: on success the summary, or the
    // default message when it is empty; on failure the summary as it is, even empty.
    static std::string outcomeText(const ZembSuiteCommandResult& result, const std::string& enDefault,
                                   const std::string& trDefault, ZembLanguage language);

    ZembGlassCard* card() const { return card_; }
    ZembStatusSymbolLabel* title() const { return title_; }
    // The badges shown, in order: state, then live and effective when shown.
    const QList<ZembStatusCapsuleLabel*>& badges() const { return badges_; }
    // Nothing when not shown.
    ZembGlassButton* smartOffloadButton() const { return shown(smartOffload_); }
    ZembGlassButton* thawButton() const { return shown(thaw_); }
    ZembGlassButton* diskLabButton() const { return shown(diskLab_); }
    ZembStatusHeaderLayout* headerLayout() const { return header_; }
    const QList<ZembVirtualMemoryGauge*>& gauges() const { return gauges_; }
    QWidget* gaugeGrid() const { return gaugeGrid_; }
    const QList<ZembVirtualMemoryStatPill*>& statPills() const { return pills_; }
    QWidget* statGrid() const { return statGrid_; }

private:
    ZembGlassButton* shown(ZembGlassButton* button) const;
    // The parts are made once; every new summary is shown by updating them in place, which
    // costs far less than making them anew and keeps the card's drawn shape.
    void build();
    QWidget* buildHeader();
    QWidget* buildActions();
    void apply();
    void applyHeader();
    void applyGauges();
    void applyStatPills();
    void sendHeadless(ZembSuiteCommandKind kind, const std::string& enDefault, const std::string& trDefault) const;
    QString text(const std::string& en, const std::string& tr) const;

    ZembVirtualMemorySummary summary_;
    ZembLanguage language_;
    QColor accentColor_;
    ZembSuiteApp sourceApp_;
    ZembStatusFeedback onFeedback_;

    ZembGlassCard* card_ = nullptr;
    ZembStatusSymbolLabel* title_ = nullptr;
    ZembFlowLayout* badgeFlow_ = nullptr;
    ZembStatusCapsuleLabel* stateBadge_ = nullptr;
    ZembStatusCapsuleLabel* liveBadge_ = nullptr;
    ZembStatusCapsuleLabel* effectiveBadge_ = nullptr;
    QList<ZembStatusCapsuleLabel*> badges_;
    QWidget* actions_ = nullptr;
    ZembGlassButton* smartOffload_ = nullptr;
    ZembGlassButton* thaw_ = nullptr;
    ZembGlassButton* diskLab_ = nullptr;
    ZembStatusHeaderLayout* header_ = nullptr;
    QList<ZembVirtualMemoryGauge*> gauges_;
    QWidget* gaugeGrid_ = nullptr;
    QList<ZembVirtualMemoryStatPill*> pills_;
    QWidget* statGrid_ = nullptr;
};
