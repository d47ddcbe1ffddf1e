/*
 * Fills a rectangle with a palette's three-stop diagonal gradient and lays a faint white radial
 * glow over it. The widget's paintEvent() hands its own rect, palette and layout direction to the
 * static paint(), which reads no widget state, so another painter gets the same look.
 */
#include "ZembKit/ui/ZembGroundBackground.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ZembKit/ui/ZembQColor.hpp"

namespace {

constexpr qreal glowOpacity = 0.09;
constexpr qreal glowStartRadius = 20;
constexpr qreal glowEndRadius = 520;

}  // namespace

ZembGroundBackground::ZembGroundBackground(ZembProductPalette palette, QWidget* parent)
    : QWidget(parent), palette_(palette) {
    // Tells Qt not to clear the background first, which holds only while the fills in paint()
    // cover the whole widget opaquely.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZembGroundBackground::paint(QPainter& painter, const QRectF& rect, ZembProductPalette palette,
                                 Qt::LayoutDirection direction) {
    const bool rightToLeft = direction == Qt::RightToLeft;
    // Right to left mirrors the diagonal, so the topLeft stop and the glow land in the top right
    // corner.
    const QPointF leading = rightToLeft ? rect.topRight() : rect.topLeft();
    const QPointF trailing = rightToLeft ? rect.bottomLeft() : rect.bottomRight();
    const auto stops = palette.groundStops();

    QLinearGradient ground(leading, trailing);
    ground.setColorAt(0, zembQColor(stops.topLeft));
    ground.setColorAt(0.5, zembQColor(stops.middle));
    ground.setColorAt(1, zembQColor(stops.bottomRight));

    // Inside the start radius the glow keeps its first colour; it fades out to the end radius.
    QRadialGradient glow(leading, glowEndRadius);
    glow.setColorAt(0, QColor::fromRgbF(1, 1, 1, glowOpacity));
    // 20 / 520 puts this stop at about 0.038 of the radius.
    glow.setColorAt(glowStartRadius / glowEndRadius, QColor::fromRgbF(1, 1, 1, glowOpacity));
    glow.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));

    painter.save();
    painter.fillRect(rect, ground);
    painter.fillRect(rect, glow);
    painter.restore();
}

void ZembGroundBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), palette_, layoutDirection());
}
