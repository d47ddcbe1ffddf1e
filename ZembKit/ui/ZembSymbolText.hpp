#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <string_view>

class QPainter;

// A symbol before a one-line text, the pair centred in a box: the label of the kit's
// buttons. The symbol is as tall as the font's line and stands 4 from the text; right to
// left it stands after it. Without a symbol it is the text alone.
namespace ZembSymbolText {

inline constexpr qreal gap = 4;

qreal width(const QFont& font, std::string_view symbol, const QString& text);
// The text is elided to what the box leaves it; symbol and text are in `colour`.
void draw(QPainter& painter, const QRectF& box, const QFont& font, std::string_view symbol, const QString& text,
          const QColor& colour, bool rightToLeft);

}  // namespace ZembSymbolText
