/*
 * Paints two small widgets by hand: a caption-and-value chip and a horizontal bar. Each has a
 * set() that stores new values and requests a repaint only if something changed, and a
 * paintEvent() that draws from the stored values alone. The chip also derives its size from its
 * texts, so its measuring and its painting must use the same fonts and spacing.
 */
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

// Shared by sizeHint() and paintEvent(); a distance changed in just one of them would cut the
// value or leave a gap.
constexpr qreal chipSpacing = 4;
constexpr qreal chipInsetX = 8;
constexpr qreal chipInsetY = 4;

QFont chipFont(qreal points) {
    return zembDNSMonospacedFont(points, QFont::Bold);
}

}  // namespace

EncryptedDNSChip::EncryptedDNSChip(const QString& caption, const QString& value, const QColor& colour, QWidget* parent)
    : QWidget(parent), caption_(caption), value_(value), colour_(colour) {
    // Fixed in both directions, so a layout keeps the chip at its sizeHint() and does not stretch
    // it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void EncryptedDNSChip::set(const QString& caption, const QString& value, const QColor& colour) {
    if (caption == caption_ && value == value_ && colour == colour_)
        return;
    // Has to be worked out before the members are overwritten. A new colour alone needs a repaint
    // but no new layout.
    const bool resized = caption != caption_ || value != value_;
    caption_ = caption;
    value_ = value;
    colour_ = colour;
    if (resized)
        updateGeometry();
    update();
}

QSize EncryptedDNSChip::sizeHint() const {
    const QFontMetricsF captionMetrics(chipFont(9.5));
    const QFontMetricsF valueMetrics(chipFont(10.5));
    const qreal width = captionMetrics.horizontalAdvance(caption_) + chipSpacing +
                        valueMetrics.horizontalAdvance(value_) + 2 * chipInsetX;
    const qreal height = std::max(captionMetrics.height(), valueMetrics.height()) + 2 * chipInsetY;
    // toSize() rounds to the nearest integer and can lose part of a pixel, hence the extra one in
    // width. Advances of 30.2 and 40.2 give 30.2 + 4 + 40.2 + 16 = 90.4, rounded to 90 and
    // returned as 91.
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

void EncryptedDNSChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(background, ZembGlassTokens::surface2());
    const QFont captionFont = chipFont(9.5);
    const QFont valueFont = chipFont(10.5);
    const qreal captionWidth = QFontMetricsF(captionFont).horizontalAdvance(caption_);
    QRectF area = QRectF(rect()).adjusted(chipInsetX, 0, -chipInsetX, 0);
    painter.setFont(captionFont);
    painter.setPen(ZembGlassTokens::textMuted());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
    // The value starts right after the caption: with a caption 30 wide that is 8 + 30 + 4 = 42
    // from the chip's left edge.
    area.setLeft(area.left() + captionWidth + chipSpacing);
    painter.setFont(valueFont);
    painter.setPen(colour_);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value_);
}

EncryptedDNSLatencyBar::EncryptedDNSLatencyBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The fraction is not clamped here, so callers pass 0 to 1. The bar's size does not depend on it,
// so a repaint is enough.
void EncryptedDNSLatencyBar::set(double fraction, const QColor& fill) {
    if (fraction == fraction_ && fill == fill_)
        return;
    fraction_ = fraction;
    fill_ = fill;
    update();
}

void EncryptedDNSLatencyBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 6, 6);
    painter.fillPath(trackPath, ZembGlassTokens::surface1());
    QPainterPath fillPath;
    // A fraction of 0.25 on a track 200 wide fills 50 from the left.
    fillPath.addRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction_, track.height()), 6, 6);
    painter.fillPath(fillPath, fill_);
}
