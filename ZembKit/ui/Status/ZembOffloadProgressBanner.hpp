#pragma once

#include <QList>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Telemetry/VidoREVLiveStatus.hpp"
#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"

class ZembGlassButton;
class ZembOffloadStepPill;
class ZembSpinner;
class ZembStatusCapsuleLabel;
class ZembStatusIconButton;
class ZembStatusProgressBar;
class ZembStatusSymbolLabel;
class ZembStatusText;

// The RAM application's offload run as a banner: spinner or seal, step badge ("STEP 3/4" or
// "DONE"), phase title, bytes allocated of the target, percentage, Cancel while running or a
// close button when done; a progress bar; the detail line; in the regular size four step
// pills. Tinted green when done, else by pressure (exactly "critical" or "warning"), else
// violet. Built from its inputs alone and updated by setInputs; it sends no command, it only
// calls the host back.
class ZembOffloadProgressBanner : public QWidget {
    Q_OBJECT

public:
    ZembOffloadProgressBanner(VidoREVOffloadLiveProgress progress, ZembLanguage language, bool compact,
                              std::function<void()> onCancel = {}, std::function<void()> onDismiss = {},
                              QWidget* parent = nullptr);

    void setInputs(VidoREVOffloadLiveProgress progress, ZembLanguage language, bool compact,
                   std::function<void()> onCancel = {}, std::function<void()> onDismiss = {});

    static QColor accentColour(const VidoREVOffloadLiveProgress& progress);
    // fractionCompleted × 100 rounded half away from zero; not a number gives 0 and the
    // figure is held within ±10^12, beyond which nothing more can be shown.
    static std::int64_t percent(double fraction);

    QColor accentColour() const { return accentColour(progress_); }
    bool isCompact() const { return compact_; }

    // The parts shown; a part that is not shown is nothing.
    ZembSpinner* spinner() const;
    ZembStatusSymbolLabel* seal() const;
    ZembStatusCapsuleLabel* stepBadge() const { return stepBadge_; }
    ZembStatusText* phaseTitle() const { return phaseTitle_; }
    ZembStatusText* byteCounter() const;
    ZembStatusText* percentage() const { return percentage_; }
    ZembGlassButton* cancelButton() const;
    ZembStatusIconButton* closeButton() const;
    ZembStatusProgressBar* progressBar() const { return bar_; }
    ZembStatusText* detail() const;
    const QList<ZembOffloadStepPill*>& stepPills() const { return pills_; }
    QWidget* stepGrid() const { return grid_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The parts are made once per size (compact or regular); every new record is shown by
    // updating them in place, which costs far less than making them anew.
    void build();
    void clear();
    void apply();

    VidoREVOffloadLiveProgress progress_;
    ZembLanguage language_;
    bool compact_;
    std::function<void()> onCancel_;
    std::function<void()> onDismiss_;

    ZembSpinner* spinner_ = nullptr;
    ZembStatusSymbolLabel* seal_ = nullptr;
    ZembStatusCapsuleLabel* stepBadge_ = nullptr;
    ZembStatusText* phaseTitle_ = nullptr;
    ZembStatusText* byteCounter_ = nullptr;
    ZembStatusText* percentage_ = nullptr;
    ZembGlassButton* cancel_ = nullptr;
    ZembStatusIconButton* close_ = nullptr;
    ZembStatusProgressBar* bar_ = nullptr;
    ZembStatusText* detail_ = nullptr;
    QWidget* grid_ = nullptr;
    QList<ZembOffloadStepPill*> pills_;
    QWidget* content_ = nullptr;
    ZembStatusShapeCache background_;
};
