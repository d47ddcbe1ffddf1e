/*
 * Measures and paints a text centred on a capsule, and holds two helpers for the card's widgets.
 * Callers must pass the same font to size() and paint(), as the chip stores none.
 */
#include "ZembKit/ui/AISettings/ZembAIChip.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembGlassShape.hpp"

QColor zembAIWithOpacity(QColor colour, qreal opacity) {
    // Multiplies instead of replacing: a colour with alpha 0.5 at opacity 0.2 ends at 0.1.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

ZembAIChip ZembAIChip::tinted(QString text, const QColor& tint, qreal fillOpacity) {
    return {std::move(text), tint, zembAIWithOpacity(tint, fillOpacity)};
}

QSizeF ZembAIChip::size(const QFont& font, qreal horizontalPadding, qreal verticalPadding) const {
    const QFontMetricsF metrics(font);
    // Rounded up so that the text is not squeezed: an advance of 30.2 with padding 6 gives 42.2,
    // hence 43.
    return {std::ceil(metrics.horizontalAdvance(text) + 2 * horizontalPadding),
            std::ceil(metrics.height() + 2 * verticalPadding)};
}

void ZembAIChip::paint(QPainter& painter, const QRectF& rect, const QFont& font) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    ZembGlassShape::fillAndBorder(painter, rect, rect.height() / 2, fill, border);
    painter.setFont(font);
    painter.setPen(textColour);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QSizePolicy zembAIWrappingPolicy() {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    return policy;
}
