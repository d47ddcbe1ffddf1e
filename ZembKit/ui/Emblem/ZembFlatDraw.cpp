/*
 * Supplies the path builders, the two painting primitives and a few motifs shared by several
 * emblems. Builders only return geometry; fill and stroke then turn a paint into a blend mode and
 * colour, and restore the painter afterwards, so an erasing mode never leaks into the next shape.
 * Angles are in degrees, clockwise on screen from three o'clock.
 */
#include "ZembKit/ui/Emblem/ZembFlatDraw.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <numbers>

namespace ZembFlatDraw {

QPainterPath roundedRect(qreal x, qreal y, qreal width, qreal height, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

QPainterPath ellipse(qreal x, qreal y, qreal width, qreal height) {
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    return path;
}

QPainterPath circle(qreal centreX, qreal centreY, qreal radius) {
    return ellipse(centreX - radius, centreY - radius, 2 * radius, 2 * radius);
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2) { return polyline({{x1, y1}, {x2, y2}}); }

// With y pointing down, a growing angle turns clockwise: 0 is right, 90 is below the centre and
// -90 above it.
QPointF onCircle(qreal centreX, qreal centreY, qreal radius, qreal degrees) {
    const qreal radians = degrees * std::numbers::pi / 180;
    return {centreX + radius * std::cos(radians), centreY + radius * std::sin(radians)};
}

// The base is the middle of the back edge, not the tip; the tip lies `length` further along the
// given direction.
QPainterPath arrowhead(QPointF base, qreal degrees, qreal length, qreal halfWidth) {
    const QPointF tip = onCircle(base.x(), base.y(), length, degrees);
    const QPointF side = onCircle(0, 0, halfWidth, degrees + 90);
    return polygon({tip, base + side, base - side});
}

QPainterPath bar(qreal x, qreal y, qreal width, qreal height) { return roundedRect(x, y, width, height, height / 2); }

QPainterPath arc(qreal centreX, qreal centreY, qreal radius, qreal startDegrees, qreal endDegrees) {
    // Reduces the sweep to a clockwise turn of 0 to 360. From -50 to 20 gives 70; from 45 to -45
    // gives -90, hence 270; from 0 to 360 leaves 0 and is restored to a full circle. Equal angles
    // stay an empty sweep.
    qreal sweep = std::fmod(endDegrees - startDegrees, 360);
    if (sweep < 0)
        sweep += 360;
    if (sweep == 0 && endDegrees != startDegrees)
        sweep = 360;
    // Qt counts angles counter-clockwise on screen; the grid counts them clockwise.
    const QRectF box(centreX - radius, centreY - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Moves to the arc's start first; otherwise arcTo would join it to the path's origin with a
    // straight line.
    path.arcMoveTo(box, -startDegrees);
    path.arcTo(box, -startDegrees, -sweep);
    return path;
}

// Symmetric about x = 50, with the point at (50, 76.5).
QPainterPath wholeShield() {
    QPainterPath path;
    path.moveTo(50, 22.5);
    path.lineTo(73, 31.2);
    path.cubicTo(73, 49.6, 65.8, 65.8, 50, 76.5);
    path.cubicTo(34.2, 65.8, 27, 49.6, 27, 31.2);
    path.closeSubpath();
    return path;
}

namespace {

void applyBlend(QPainter& painter, const ZembFlatPaint& paint) {
    painter.setRenderHint(QPainter::Antialiasing);
    // DestinationOut lowers what is already there by the source's alpha and adds no colour of its
    // own.
    painter.setCompositionMode(paint.kind == ZembFlatPaint::Kind::cutout ? QPainter::CompositionMode_DestinationOut
                                                                         : QPainter::CompositionMode_SourceOver);
}

QColor colourOf(const ZembFlatPaint& paint) {
    if (paint.kind == ZembFlatPaint::Kind::cutout)
        return QColor::fromRgbF(0, 0, 0, static_cast<float>(paint.alpha));
    return paint.colour;
}

}  // namespace

void fill(QPainter& painter, const QPainterPath& path, const ZembFlatPaint& paint) {
    painter.save();
    applyBlend(painter, paint);
    // Works on a copy, as the fill rule is part of the path. Winding keeps overlaps running in the
    // same direction solid, where Qt's default odd-even rule would leave holes.
    QPainterPath winding = path;
    winding.setFillRule(Qt::WindingFill);
    painter.fillPath(winding, colourOf(paint));
    painter.restore();
}

void stroke(QPainter& painter, const QPainterPath& path, const ZembFlatPaint& paint, qreal width) {
    painter.save();
    applyBlend(painter, paint);
    // Through the stroker so overlapping parts of one stroke are punched out only once.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The stroker's outline can cross itself at joins and bends; simplified() merges it into one
    // area before it is filled.
    QPainterPath outline = stroker.createStroke(path).simplified();
    outline.setFillRule(Qt::WindingFill);
    painter.fillPath(outline, colourOf(paint));
    painter.restore();
}

void halo(QPainter& painter, const QPainterPath& path, qreal grow, const ZembEmblemTone& tone) {
    if (!tone.isWhiteGlass)
        return;
    QPainterPathStroker stroker;
    // A stroke is centred on the edge, so only half its width lies outside the shape. Doubling it
    // makes the margin exactly `grow` wide.
    stroker.setWidth(2 * grow);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Uniting with the shape itself clears the interior too, so the body painted next lands on
    // empty canvas. Callers draw that body straight afterwards.
    fill(painter, path.united(stroker.createStroke(path)), ZembFlatPaint::cutout(1));
}

// Fill first, then the outline, whose inner half lies over the soft fill. Callers add their
// content on top.
void displayFrame(QPainter& painter, const ZembEmblemTone& tone) {
    const QPainterPath screen = roundedRect(21, 25, 58, 39, 8.5);
    fill(painter, screen, tone.soft());
    stroke(painter, screen, tone.primary(), 3);
    fill(painter, roundedRect(38, 70, 24, 4.6, 2.3), tone.primaryAlpha(0.82));
}

void foldedSheet(QPainter& painter, const ZembEmblemTone& tone) {
    QPainterPath sheet;
    sheet.moveTo(33, 22);
    sheet.lineTo(56, 22);
    sheet.lineTo(73, 39);
    sheet.lineTo(73, 72);
    sheet.cubicTo(73, 75.3, 70.3, 78, 67, 78);
    sheet.lineTo(33, 78);
    sheet.cubicTo(29.7, 78, 27, 75.3, 27, 72);
    sheet.lineTo(27, 28);
    sheet.cubicTo(27, 24.7, 29.7, 22, 33, 22);
    sheet.closeSubpath();
    fill(painter, sheet, tone.primary());

    // The folded corner lies inside the sheet, below its diagonal edge from (56, 22) to (73, 39),
    // so it must be drawn after it. Under white glass it thins the sheet by 55 % instead of
    // removing it.
    QPainterPath ear;
    ear.moveTo(56, 22);
    ear.lineTo(56, 34);
    ear.cubicTo(56, 36.8, 58.2, 39, 61, 39);
    ear.lineTo(73, 39);
    ear.closeSubpath();
    fill(painter, ear, tone.holeOrAccent(0.55));
}

void splitShield(QPainter& painter, const ZembEmblemTone& tone) {
    QPainterPath left;
    left.moveTo(48.7, 23);
    left.lineTo(27, 31.4);
    left.cubicTo(27, 49.4, 33.8, 65.4, 48.7, 76);
    left.closeSubpath();
    fill(painter, left, tone.primary());

    QPainterPath right;
    right.moveTo(51.3, 23);
    right.lineTo(73, 31.4);
    right.cubicTo(73, 49.4, 66.2, 65.4, 51.3, 76);
    right.closeSubpath();
    fill(painter, right, tone.mid());
}

}  // namespace ZembFlatDraw
