/*
 * Builds the kit's outlines and paints with them. roundedRect chooses between a plain rectangle,
 * circular arcs and smoothed corners; capsule and fillAndBorder both go through it, so a fill and
 * its border follow the same choice of corner rules. paintAtOpacity is independent of the shapes
 * and only decides where a look is drawn.
 */
#include "ZembKit/ui/ZembGlassShape.hpp"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// How far along each edge a smoothed corner of radius 1 reaches, and its control points.
constexpr qreal reach = 1.52866483;

// Adds one corner as three cubic curves, ending reach * r past the corner. The path must already
// stand reach * r before it. The two directions are unit vectors, so the same numbers serve all
// four corners.
void addSmoothCorner(QPainterPath& path, QPointF corner, QPointF alongIn, QPointF alongOut, qreal r) {
    // alongIn points from the corner back along the incoming edge, alongOut along the outgoing one.
    auto at = [&](qreal in, qreal out) { return corner + alongIn * (in * r) + alongOut * (out * r); };
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905300), at(0.16905300, 0.37282392), at(0.07491100, 0.63149399));
    path.cubicTo(at(0, 0.86840689), at(0, 1.08849323), at(0, reach));
}

}  // namespace

namespace ZembGlassShape {

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    // A radius too large for the box becomes half its shorter side. The inner max keeps the upper
    // limit from falling below 0 for a rectangle of negative size, which std::clamp doesn't allow.
    const qreal r = std::clamp(radius, qreal(0), std::max(half, qreal(0)));
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Two corners share each side, so each may use half of it. Radius 8 reaches about 12.2 points:
    // a box 30 high gets smoothed corners, one 24 high plain arcs.
    if (r * reach > half) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
    path.moveTo(left + reach * r, top);
    path.lineTo(right - reach * r, top);
    addSmoothCorner(path, {right, top}, {-1, 0}, {0, 1}, r);
    path.lineTo(right, bottom - reach * r);
    addSmoothCorner(path, {right, bottom}, {0, -1}, {-1, 0}, r);
    path.lineTo(left + reach * r, bottom);
    addSmoothCorner(path, {left, bottom}, {1, 0}, {0, -1}, r);
    path.lineTo(left, top + reach * r);
    addSmoothCorner(path, {left, top}, {0, 1}, {1, 0}, r);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) { return roundedRect(rect, std::min(rect.width(), rect.height()) / 2); }

void fillAndBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.alpha() > 0)
        painter.fillPath(roundedRect(rect, radius), fill);
    if (border.alpha() > 0) {
        constexpr qreal width = 1;
        QPen pen(border, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A radius of 8 becomes 7.5 on the inset path, and one under half a point becomes 0.
        const qreal inset = width / 2;
        painter.drawPath(roundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(radius - inset, qreal(0))));
    }
    painter.restore();
}

void paintAtOpacity(QPainter& painter, const QWidget& widget, qreal opacity,
                    const std::function<void(QPainter&)>& look) {
    if (opacity == 1) {
        look(painter);
        return;
    }
    const qreal ratio = widget.devicePixelRatioF();
    // The image is sized in device pixels, 200 by 60 for a 100 by 30 widget at ratio 2; setting
    // the ratio lets the look go on drawing in widget coordinates.
    QImage layer((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    look(layerPainter);
    layerPainter.end();
    // The opacity stays set on the caller's painter, so anything drawn with it afterwards fades
    // too.
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
}

}  // namespace ZembGlassShape
