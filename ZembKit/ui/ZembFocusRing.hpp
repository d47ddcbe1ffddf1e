#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

// The keyboard focus ring every focusable kit control shows: a 2-point line in the accent
// colour along the inside of the control's shape, with a thin dark line inside it so the
// ring reads on light fills (the primary button) as well as on glass.
namespace ZembFocusRing {

inline constexpr qreal width = 2;

// The accent a widget's ring is drawn in: its palette's Highlight, which the glass style
// sets to the product's accent.
QColor colour(const QWidget& widget);

// Strokes the ring inside the rounded rectangle `shape` of corner radius `radius`.
void draw(QPainter& painter, const QRectF& shape, qreal radius, const QColor& accent);

}  // namespace ZembFocusRing
