#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

class QPainter;

// The kit's own small vector symbols, asked for by the platform symbol names views use
// ("checkmark.circle.fill"). Each is drawn in a 20 × 20 box and filled in one colour;
// holes are real holes, so the background shows through.
namespace ZembSymbols {

inline constexpr qreal boxSize = 20;

// The symbol's outline in the 20 × 20 box; empty for a name the kit does not draw.
QPainterPath path(std::string_view name);
bool has(std::string_view name);
// Fills the symbol scaled into `box` (kept square and centred). Nothing for an unknown name.
void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour);

}  // namespace ZembSymbols
