#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <functional>

class QPainter;
class QWidget;

// The shapes of the glass look: rounded rectangles with continuous (smoothed) corners,
// capsules, and the 1-point border drawn inside a shape.
namespace ZembGlassShape {

// A rounded rectangle whose corners ease into the straight edges. Where the smoothed
// corner does not fit (a capsule, a small box) the corner is a plain circular arc.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// Fills the rounded rectangle, then strokes its outline 1 point wide inside the shape
// (inset by half the width; butt caps, miter joins, miter limit 10). A transparent
// colour skips its step.
void fillAndBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& border);

// Paints a control's look at an opacity as one layer, so it fades as a whole rather than
// each fill and stroke on its own; at full opacity it paints straight onto the painter.
void paintAtOpacity(QPainter& painter, const QWidget& widget, qreal opacity,
                    const std::function<void(QPainter&)>& look);

}  // namespace ZembGlassShape
