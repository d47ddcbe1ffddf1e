/*
 * Lays out a title and a value above a progress bar, and later passes new values to those same
 * three widgets. The constructor and setValues() both take the bar's colours from barLook(), so
 * the shading follows the tint in the same way at creation and on update.
 */
#include "ZembKit/ui/Status/ZembVirtualMemoryGauge.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/Status/ZembStatusProgressBar.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr int innerSpacing = 5;
constexpr int barHeight = 6;
constexpr qreal minimumFill = 4;
constexpr qreal valuePoints = 10.5;

}  // namespace

namespace {

// Scales the tint's own opacity instead of setting a fixed one: an opaque tint ends at 0.55, one
// at 0.5 ends at 0.275. The track is white at 0.08 whatever the tint.
ZembStatusProgressBar::Look barLook(const QColor& tint) {
    QColor trailing = tint;
    trailing.setAlphaF(tint.alphaF() * 0.55F);
    return {barHeight, QColor::fromRgbF(1, 1, 1, 0.08F), tint, trailing, minimumFill, true};
}

}  // namespace

ZembVirtualMemoryGauge::ZembVirtualMemoryGauge(const QString& title, const QString& value, double fraction,
                                               const QColor& tint, QWidget* parent)
    : QWidget(parent), tint_(tint) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(innerSpacing);
    auto* row = new QHBoxLayout;
    row->setSpacing(innerSpacing);
    // A narrow gauge puts its title on a second line before it elides.
    title_ = new ZembStatusText(title, ZembTextStyle::font(ZembTextStyle::caption2, QFont::Bold),
                                ZembGlassTokens::textSecondary(), 2);
    value_ = new ZembStatusText(value, ZembStatusFonts::monospaced(valuePoints, QFont::DemiBold),
                                ZembGlassTokens::textPrimary());
    // The figures stay whole; the title gives way first.
    value_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The stretch gives the title all the width the value leaves. Top alignment keeps the value
    // level with the title's first line when the title wraps.
    row->addWidget(title_, 1);
    row->addWidget(value_, 0, Qt::AlignTop);
    stack->addLayout(row);
    bar_ = new ZembStatusProgressBar(fraction, barLook(tint));
    stack->addWidget(bar_);
}

void ZembVirtualMemoryGauge::setValues(const QString& title, const QString& value, double fraction,
                                       const QColor& tint) {
    title_->setText(title);
    value_->setText(value);
    bar_->setFraction(fraction);
    // Both fill colours derive from the tint, so the whole look is made anew.
    bar_->setLook(barLook(tint));
    tint_ = tint;
}
