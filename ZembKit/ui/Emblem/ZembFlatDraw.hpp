#pragma once

#include <QPainterPath>
#include <QPointF>
#include <initializer_list>

#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"

class QPainter;

// Drawing one emblem element at a time in the 100-unit grid (origin top left, y down),
// each inside its own save and restore so the painter is left as it was found; and the
// three shapes several emblems share.
namespace ZembFlatDraw {

// Shapes. Angles are degrees from +x towards +y (clockwise on screen); an arc runs from
// `startDegrees` towards the larger angle.
QPainterPath roundedRect(qreal x, qreal y, qreal width, qreal height, qreal radius);
QPainterPath ellipse(qreal x, qreal y, qreal width, qreal height);
QPainterPath circle(qreal centreX, qreal centreY, qreal radius);
QPainterPath polygon(std::initializer_list<QPointF> points);   // closed
QPainterPath polyline(std::initializer_list<QPointF> points);  // open
QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2);
QPainterPath arc(qreal centreX, qreal centreY, qreal radius, qreal startDegrees, qreal endDegrees);
QPointF onCircle(qreal centreX, qreal centreY, qreal radius, qreal degrees);
// A triangle whose base is centred on `base`, pointing `degrees` away for `length` units.
QPainterPath arrowhead(QPointF base, qreal degrees, qreal length, qreal halfWidth);
// A short text line: a bar with fully rounded ends.
QPainterPath bar(qreal x, qreal y, qreal width, qreal height = 4);
// The whole shield of the security emblems.
QPainterPath wholeShield();

// Elements.
void fill(QPainter& painter, const QPainterPath& path, const ZembFlatPaint& paint);
void stroke(QPainter& painter, const QPainterPath& path, const ZembFlatPaint& paint, qreal width);
// White glass only: cuts out the shape grown by `grow` units, leaving a transparent gap
// round the element drawn next. Nothing under a flat tone.
void halo(QPainter& painter, const QPainterPath& path, qreal grow, const ZembEmblemTone& tone);

// The shared shapes.
void displayFrame(QPainter& painter, const ZembEmblemTone& tone);
void foldedSheet(QPainter& painter, const ZembEmblemTone& tone);
void splitShield(QPainter& painter, const ZembEmblemTone& tone);

}  // namespace ZembFlatDraw
