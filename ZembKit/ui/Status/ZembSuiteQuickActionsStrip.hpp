#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Telemetry/ZembKillLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembVirtualMemorySummary.hpp"
#include "ZembKit/ui/Status/ZembStatusCommands.hpp"

class QHBoxLayout;
class QScrollArea;
class ZembStatusSymbolLabel;
class ZembSuiteActionChip;

// A row of chips that send commands to three siblings of the suite: the RAM application,
// the process manager and the system monitor, each group shown only when its application
// is not the host and has its tool or its desktop entry. Studio layout: a "Suite Actions"
// bar on surface1; compact: a bare row of smaller chips without the open-a-screen ones.
// Both scroll sideways without scroll bars. Built from its inputs alone and rebuilt by
// setInputs; each rebuild looks at the disk again. Every press ends in one text for
// onFeedback (when given); the strip shows nothing itself.
class ZembSuiteQuickActionsStrip : public QWidget {
    Q_OBJECT

public:
    ZembSuiteQuickActionsStrip(ZembSuiteApp currentApp, std::optional<ZembVirtualMemorySummary> vmSummary,
                               std::optional<ZembKillLiveStatus> killStatus, ZembLanguage language, bool compact,
                               ZembStatusFeedback onFeedback, QWidget* parent = nullptr);

    void setInputs(ZembSuiteApp currentApp, std::optional<ZembVirtualMemorySummary> vmSummary,
                   std::optional<ZembKillLiveStatus> killStatus, ZembLanguage language, bool compact,
                   ZembStatusFeedback onFeedback);

    // No group is shown: the strip takes no room and draws nothing.
    bool isEmpty() const { return chips_.isEmpty(); }
    bool isCompact() const { return compact_; }
    // The chips in display order, and the studio bar's title block (nothing when compact or empty).
    const QList<ZembSuiteActionChip*>& chips() const { return chips_; }
    ZembStatusSymbolLabel* titleBlock() const { return title_; }
    // The row's spacing and its padding round the chips.
    int rowSpacing() const;
    QMargins rowPadding() const;
    // The scroll view that holds the row.
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void addChips(QHBoxLayout* row);

    ZembSuiteApp currentApp_;
    std::optional<ZembVirtualMemorySummary> vmSummary_;
    std::optional<ZembKillLiveStatus> killStatus_;
    ZembLanguage language_;
    bool compact_;
    ZembStatusFeedback onFeedback_;

    QScrollArea* scroll_;
    QList<ZembSuiteActionChip*> chips_;
    ZembStatusSymbolLabel* title_ = nullptr;
};
