/*
 * Shows a version as small text centred on a filled, thinly bordered capsule. The size hint
 * measures the same string in the same font that painting uses, and the fixed size policy holds
 * the badge to that size in a layout. The font is settled once, at construction.
 */
#include "ZembKit/ui/ZembVersionBadge.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

// Sizes are device-independent pixels, the unit the design is drawn in.
constexpr qreal fontSize = 10;
constexpr qreal badgeHorizontalPadding = 7;
constexpr qreal badgeVerticalPadding = 2.5;
constexpr qreal borderWidth = 1;

}  // namespace

ZembVersionBadge::ZembVersionBadge(ZembAppVersion version, bool showBuild, QWidget* parent)
    : QWidget(parent), version_(std::move(version)), showBuild_(showBuild) {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Set in pixels, the size does not follow the screen's logical DPI as a point size would.
    font_.setPixelSize(static_cast<int>(fontSize));
    font_.setWeight(QFont::DemiBold);
    setFont(font_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // The tooltip gives the detailed form even when the badge itself shows only the tag.
    setToolTip(QString::fromStdString(version_.detailedDisplay()));
}

QString ZembVersionBadge::text() const {
    return QString::fromStdString(showBuild_ ? version_.detailedDisplay() : version_.tag());
}

QSize ZembVersionBadge::sizeHint() const {
    QFontMetricsF metrics(font_);
    qreal width = metrics.horizontalAdvance(text()) + 2 * badgeHorizontalPadding;
    qreal height = metrics.height() + 2 * badgeVerticalPadding;
    // Rounded up so the text is never short of a fraction: an advance of 42.3 plus 14 of padding
    // gives 57.
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void ZembVersionBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = QRectF(rect());

    QPainterPath capsule;
    qreal radius = bounds.height() / 2;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, ZembGlassTokens::surface2());

    // The border lies inside the capsule's edge: its centre line is inset by half its width.
    qreal inset = borderWidth / 2;
    // At a height of 17 the centre line's box is 16 high with a radius of 8; the pen adds 0.5
    // outside it and so ends on the fill's edge, whose radius is 8.5.
    QRectF borderBounds = bounds.adjusted(inset, inset, -inset, -inset);
    QPainterPath border;
    qreal borderRadius = borderBounds.height() / 2;
    border.addRoundedRect(borderBounds, borderRadius, borderRadius);
    painter.setPen(QPen(ZembGlassTokens::borderSubtle(), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);

    painter.setFont(font_);
    painter.setPen(ZembGlassTokens::textSecondary());
    painter.drawText(bounds, Qt::AlignCenter, text());
}
