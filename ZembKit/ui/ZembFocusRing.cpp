/*
 * Strokes two nested outlines, the accent ring and a thin dark line within it, and leaves the
 * painter's state as it found it.
 */
#include "ZembKit/ui/ZembFocusRing.hpp"

#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>

#include "ZembKit/ui/ZembGlassShape.hpp"

namespace {

constexpr qreal innerLineOpacity = 0.55;

}  // namespace

QColor ZembFocusRing::colour(const QWidget& widget) { return widget.palette().color(QPalette::Highlight); }

void ZembFocusRing::draw(QPainter& painter, const QRectF& shape, qreal radius, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the line's width; the radius shrinks
    // with it, 8 to 7, to keep the corners parallel.
    const qreal half = width / 2;
    painter.setPen(QPen(accent, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(
        ZembGlassShape::roundedRect(shape.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half)));
    // 2 + 0.5 centres the 1-point dark line between 2 and 3 points from the edge, where the ring
    // ends.
    const qreal inner = width + 0.5;
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, innerLineOpacity), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(
        ZembGlassShape::roundedRect(shape.adjusted(inner, inner, -inner, -inner), std::max<qreal>(0, radius - inner)));
    painter.restore();
}
