/*
 * Measures and draws a one-line label of an optional symbol and a text. width() and draw() both
 * take the symbol's side from symbolSide() and add the same gap, so the two must change together.
 */
#include "ZembKit/ui/ZembSymbolText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/ZembSymbols.hpp"

namespace {

qreal symbolSide(const QFontMetricsF& metrics, std::string_view symbol) {
    return symbol.empty() ? 0 : std::round(metrics.height());
}

}  // namespace

namespace ZembSymbolText {

qreal width(const QFont& font, std::string_view symbol, const QString& text) {
    const QFontMetricsF metrics(font);
    const qreal side = symbolSide(metrics, symbol);
    return (side > 0 ? side + gap : 0) + metrics.horizontalAdvance(text);
}

void draw(QPainter& painter, const QRectF& box, const QFont& font, std::string_view symbol, const QString& text,
          const QColor& colour, bool rightToLeft) {
    const QFontMetricsF metrics(font);
    painter.setPen(colour);
    painter.setFont(font);
    QRectF label = box;
    if (!symbol.empty()) {
        const qreal side = symbolSide(metrics, symbol);
        // In a box 100 wide, a side of 16 and a text of 40 give content 60 and margin 20. A longer
        // text is held to the box, which leaves margin 0 and a shorter label to elide into.
        const qreal content = std::min(box.width(), side + gap + metrics.horizontalAdvance(text));
        const qreal margin = (box.width() - content) / 2;
        QRectF symbolBox(box.left() + margin, box.center().y() - side / 2, side, side);
        if (rightToLeft)
            symbolBox.moveRight(box.right() - margin);
        ZembSymbols::draw(painter, symbol, symbolBox, colour);
        // With those numbers the symbol spans 20 to 36 and the label 40 to 80; right to left, 64
        // to 80 and 20 to 60.
        label = QRectF(rightToLeft ? symbolBox.left() - gap - (content - side - gap) : symbolBox.right() + gap,
                       box.top(), content - side - gap, box.height());
    }
    const QString line = metrics.elidedText(text, Qt::ElideRight, label.width());
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, line);
}

}  // namespace ZembSymbolText
