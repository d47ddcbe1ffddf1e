/*
 * Shows one offload progress record as a tinted banner and keeps it current as new records arrive.
 * The constructor and setInputs() store the inputs, then build() makes the widgets for one size
 * and apply() writes the record into them, so build() must have run before apply(). Only a switch
 * between compact and regular goes through clear() and build() again; otherwise the same widgets
 * are updated. The accent is derived from the stored record, for the parts and for paintEvent()
 * alike. Button presses go back to the host through the two stored callbacks.
 */
#include "ZembKit/ui/Status/ZembOffloadProgressBanner.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Status/ZembAdaptiveGridLayout.hpp"
#include "ZembKit/ui/Status/ZembOffloadStepPill.hpp"
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/Status/ZembStatusIconButton.hpp"
#include "ZembKit/ui/Status/ZembStatusLayouts.hpp"
#include "ZembKit/ui/Status/ZembStatusProgressBar.hpp"
#include "ZembKit/ui/Status/ZembStatusSymbolLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// Sizes as compact / regular.
struct Metrics {
    int spacing;
    int horizontalPadding;
    int verticalPadding;
    qreal radius;
    qreal sealPoints;
    qreal badgePoints;
    qreal titlePoints;
    qreal bytesPoints;
    qreal percentPoints;
    qreal cancelPoints;
    int barHeight;
    qreal detailPoints;
    int detailLines;
};
// The values are positional, in the order of the fields above, so adding or moving a field means
// changing both rows. The last number goes to the detail text as its line count: 2 in compact, 1
// in regular.
constexpr Metrics compactMetrics{6, 10, 8, 10, 12, 9, 11, 9.5, 10.5, 9.5, 5, 9.5, 2};
constexpr Metrics regularMetrics{8, 14, 10, 11, 14, 9.5, 12.5, 10.5, 11.5, 10.5, 7, 10.5, 1};

constexpr int headerSpacing = 8;
constexpr int titleGap = 4;
constexpr qreal closePoints = 9.5;
constexpr int pillMinimumWidth = 135;
constexpr int pillSpacing = 6;
// Keeps the scaled figure far inside the range of a 64-bit integer, beyond which std::llround has
// no defined result.
constexpr double percentLimit = 1e12;

struct StepTitle {
    const char* en;
    const char* tr;
};
// apply() reads entry index - 1 for pill number index, so build() must not make more pills than
// there are entries here.
constexpr StepTitle stepTitles[] = {{"1. Measure RAM", "1. Bellek Ölçümü"},
                                    {"2. Freeze Idle Apps", "2. Pasifleri Dondur"},
                                    {"3. Swap Wave", "3. Swap Dalgası"},
                                    {"4. Release & Verify", "4. İade & Sonuç"}};

}  // namespace

ZembOffloadProgressBanner::ZembOffloadProgressBanner(VidoREVOffloadLiveProgress progress, ZembLanguage language,
                                                     bool compact, std::function<void()> onCancel,
                                                     std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      progress_(std::move(progress)),
      language_(language),
      compact_(compact),
      onCancel_(std::move(onCancel)),
      onDismiss_(std::move(onDismiss)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The order matters: apply() uses the parts without a null check, so they have to exist by
    // then.
    build();
    apply();
}

namespace {

template <typename Part>
Part* shown(Part* part) {
    // isHidden() rather than isVisible(): a part counts as shown once apply() has asked for it,
    // even while the banner itself is not on screen yet, when isVisible() would still be false.
    return part && !part->isHidden() ? part : nullptr;
}

}  // namespace

ZembSpinner* ZembOffloadProgressBanner::spinner() const { return shown(spinner_); }
ZembStatusSymbolLabel* ZembOffloadProgressBanner::seal() const { return shown(seal_); }
ZembStatusText* ZembOffloadProgressBanner::byteCounter() const { return shown(byteCounter_); }
ZembGlassButton* ZembOffloadProgressBanner::cancelButton() const { return shown(cancel_); }
ZembStatusIconButton* ZembOffloadProgressBanner::closeButton() const { return shown(close_); }
ZembStatusText* ZembOffloadProgressBanner::detail() const { return shown(detail_); }

void ZembOffloadProgressBanner::setInputs(VidoREVOffloadLiveProgress progress, ZembLanguage language, bool compact,
                                          std::function<void()> onCancel, std::function<void()> onDismiss) {
    // Stored before any rebuild, because build() takes its accent from progress_.
    progress_ = std::move(progress);
    language_ = language;
    // Both callbacks are replaced on every call, so leaving them out drops the earlier ones and
    // apply() then hides the matching button.
    onCancel_ = std::move(onCancel);
    onDismiss_ = std::move(onDismiss);
    // Fonts, paddings and the presence of the pill grid are fixed in build(), so a new size needs
    // new parts; with the same size the existing ones are kept.
    if (compact != compact_) {
        compact_ = compact;
        clear();
        build();
    }
    apply();
}

QColor ZembOffloadProgressBanner::accentColour(const VidoREVOffloadLiveProgress& progress) {
    // Completion outranks pressure: a finished run whose livePressure is still "critical" gets
    // success, not danger.
    if (progress.isCompletedSummary)
        return ZembGlassTokens::success();
    if (progress.livePressure == "critical")
        return ZembGlassTokens::danger();
    if (progress.livePressure == "warning")
        return ZembGlassTokens::warning();
    return ZembGlassTokens::accentViolet();
}

std::int64_t ZembOffloadProgressBanner::percent(double fraction) {
    // Tested first because std::clamp lets a NaN through, and std::llround has no defined result
    // for one.
    if (std::isnan(fraction))
        return 0;
    // 0.625 becomes 62.5 and then 63. The figure is not held to 100, so 1.2 gives 120, and an
    // infinite fraction ends at the limit.
    return std::llround(std::clamp(fraction * 100, -percentLimit, percentLimit));
}

void ZembOffloadProgressBanner::clear() {
    // Parts go once control is back in the loop: a press of Cancel or close may be what
    // led here. They leave the layout at once, so only the new ones are laid out.
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // The other parts are descendants of content_ and die with it, so every pointer is dropped
    // now, before the deferred deletion would leave it dangling. In compact size grid_ stays null
    // and pills_ stays empty after the rebuild.
    content_ = nullptr;
    spinner_ = nullptr;
    seal_ = nullptr;
    stepBadge_ = nullptr;
    phaseTitle_ = nullptr;
    byteCounter_ = nullptr;
    percentage_ = nullptr;
    cancel_ = nullptr;
    close_ = nullptr;
    bar_ = nullptr;
    detail_ = nullptr;
    grid_ = nullptr;
    pills_.clear();
}

void ZembOffloadProgressBanner::build() {
    const Metrics& size = compact_ ? compactMetrics : regularMetrics;
    const QColor accent = accentColour();

    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    layout()->addWidget(content_);
    auto* stack = new QVBoxLayout(content_);
    stack->setSpacing(size.spacing);
    stack->setContentsMargins(size.horizontalPadding, size.verticalPadding, size.horizontalPadding,
                              size.verticalPadding);

    // Every part that can show is made here; apply() shows those the record asks for.
    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    // Created without a parent, like the header parts below; adding the header to the stack makes
    // content_ their parent and owner. That has to happen before apply() shows them, since a
    // visible widget without a parent is a window of its own. The accent given here is only a
    // starting value that apply() sets again.
    spinner_ = new ZembSpinner(accent);
    header->addWidget(spinner_, 0, Qt::AlignVCenter);
    seal_ = new ZembStatusSymbolLabel(QStringLiteral("checkmark.seal.fill"), size.sealPoints, {},
                                      ZembTextStyle::systemFont(size.sealPoints, QFont::Normal),
                                      ZembGlassTokens::success(), 0);
    header->addWidget(seal_, 0, Qt::AlignVCenter);
    stepBadge_ = new ZembStatusCapsuleLabel({}, ZembStatusFonts::monospaced(size.badgePoints, QFont::Bold),
                                            accent, ZembGlassTokens::withOpacity(accent, 0.24), 6, 2);
    header->addWidget(stepBadge_, 0, Qt::AlignVCenter);
    phaseTitle_ = new ZembStatusText({}, ZembTextStyle::systemFont(size.titlePoints, QFont::DemiBold),
                                     ZembGlassTokens::textPrimary());
    header->addWidget(phaseTitle_, 0, Qt::AlignVCenter);
    // The expanding spacer takes up free width, which pushes the figures and buttons to the far
    // end of the row.
    header->addSpacerItem(new QSpacerItem(titleGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    byteCounter_ = new ZembStatusText({}, ZembStatusFonts::monospaced(size.bytesPoints, QFont::DemiBold),
                                      ZembGlassTokens::textSecondary());
    // Held at its size hint, so that a tight row does not squeeze the figures.
    byteCounter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(byteCounter_, 0, Qt::AlignVCenter);
    percentage_ = new ZembStatusText({}, ZembStatusFonts::monospaced(size.percentPoints, QFont::Bold), accent);
    percentage_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(percentage_, 0, Qt::AlignVCenter);
    cancel_ = new ZembGlassButton({}, false);
    cancel_->setFont(ZembTextStyle::systemFont(size.cancelPoints, QFont::DemiBold));
    // The host's action as it is at the press, called from a copy: it may hand the banner
    // new inputs, and so a new action, while it runs.
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (const std::function<void()> onCancel = onCancel_)
            onCancel();
    });
    header->addWidget(cancel_, 0, Qt::AlignVCenter);
    close_ = new ZembStatusIconButton(QStringLiteral("xmark"), closePoints, ZembGlassTokens::textMuted());
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (const std::function<void()> onDismiss = onDismiss_)
            onDismiss();
    });
    header->addWidget(close_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    bar_ = new ZembStatusProgressBar(0, {size.barHeight, QColor::fromRgbF(1, 1, 1, 0.1F),
                                         ZembGlassTokens::withOpacity(accent, 0.75), accent, 6, false});
    stack->addWidget(bar_);

    detail_ = new ZembStatusText({}, ZembStatusFonts::monospaced(size.detailPoints, QFont::Normal),
                                 ZembGlassTokens::textSecondary(), size.detailLines, Qt::ElideRight);
    stack->addWidget(detail_);

    // The compact size makes no pills, and the loop in apply() then has nothing to go through.
    if (!compact_) {
        grid_ = new QWidget;
        auto* grid = new ZembAdaptiveGridLayout(pillMinimumWidth, pillSpacing, pillSpacing, grid_);
        for (int index = 1; index <= 4; ++index) {
            auto* pill = new ZembOffloadStepPill({}, false, false, accent);
            grid->addWidget(pill);
            pills_.append(pill);
        }
        stack->addWidget(grid_);
    }
    // Room beyond what the content needs stays below it.
    stack->addStretch(1);
}

void ZembOffloadProgressBanner::apply() {
    const Metrics& size = compact_ ? compactMetrics : regularMetrics;
    const QColor accent = accentColour();
    // Both languages are passed in and language_ picks one, so a language change needs no rebuild,
    // only another apply().
    auto text = [this](const std::string& en, const std::string& tr) {
        return QString::fromStdString(zembText(en, tr, std::nullopt, language_));
    };

    spinner_->setColour(accent);
    // Spinner and seal share one place in the header and are chosen by isRunning alone, so exactly
    // one of them shows.
    spinner_->setVisible(progress_.isRunning);
    seal_->setVisible(!progress_.isRunning);
    const std::string steps = std::to_string(progress_.stepIndex) + "/" + std::to_string(progress_.totalSteps);
    // The badge goes by isCompletedSummary instead: step 3 of 4 reads "STEP 3/4" until that flag
    // is set, whether or not the run is still going.
    stepBadge_->setText(progress_.isCompletedSummary
                            ? text("DONE", "TAMAMLANDI")
                            : text(zembTemplate("STEP {0}", {steps}), zembTemplate("ADIM {0}", {steps})));
    stepBadge_->setColours(accent, ZembGlassTokens::withOpacity(accent, 0.24));
    phaseTitle_->setText(text(progress_.phaseTitleEN, progress_.phaseTitleTR));
    // With a target of 0 or less there is no total to count towards, so the counter is hidden. It
    // keeps its last text meanwhile, but byteCounter() returns null.
    const bool counting = progress_.isRunning && progress_.targetBytes >= 1;
    if (counting)
        byteCounter_->setText(QString::fromStdString(ZembByteFormatter::format(progress_.allocatedBytes) +
                                                     " / " +
                                                     ZembByteFormatter::format(progress_.targetBytes)));
    byteCounter_->setVisible(counting);
    percentage_->setText(QString::fromStdString(std::to_string(percent(progress_.fractionCompleted)) + "%"));
    percentage_->setColour(accent);
    cancel_->setText(text("Cancel", "İptal"));
    // Each button needs both the right state and a callback. Cancel and close require opposite
    // values of isRunning, so they never show together.
    cancel_->setVisible(progress_.isRunning && onCancel_);
    close_->setVisible(!progress_.isRunning && onDismiss_);

    // The look carries the accent, so it is set again with each record, not just when the bar is
    // made.
    bar_->setLook({size.barHeight, QColor::fromRgbF(1, 1, 1, 0.1F),
                   ZembGlassTokens::withOpacity(accent, 0.75), accent, 6, false});
    bar_->setFraction(progress_.fractionCompleted);

    const QString detailText = text(progress_.detailEN, progress_.detailTR);
    detail_->setText(detailText);
    // A hidden widget takes no room in the layout, so an empty detail leaves no blank row.
    detail_->setVisible(!detailText.isEmpty());

    for (int index = 1; index <= pills_.size(); ++index) {
        // In a running record with stepIndex 3, pills 1 and 2 are done, 3 is current and 4 is
        // pending. A completed summary marks all of them done; if it is also still running, pill 3
        // is both done and current.
        const bool done = progress_.isCompletedSummary || index < progress_.stepIndex;
        const bool current = progress_.isRunning && index == progress_.stepIndex;
        const StepTitle& title = stepTitles[index - 1];
        pills_[index - 1]->setState(text(title.en, title.tr), done, current, accent);
    }
    zembStatusRelayout(content_);
    // The background is painted by the banner itself, not by a child, so a changed accent needs
    // this repaint too.
    update();
}

void ZembOffloadProgressBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColour();
    const Metrics& size = compact_ ? compactMetrics : regularMetrics;
    // Both colours are worked out from the record at paint time, so no separate copy of the accent
    // has to be kept in step with it.
    background_.draw(painter, QRectF(rect()), size.radius, ZembGlassTokens::withOpacity(accent, 0.12),
                     ZembGlassTokens::withOpacity(accent, 0.4), devicePixelRatioF());
}
