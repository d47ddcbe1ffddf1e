/*
 * Draws a symbol and a single line of text side by side and reports the room they need. sizeHint
 * adds up the same parts that paintEvent lays out from the leading edge, so a change to one has to
 * be made in the other.
 */
#include "ZembKit/ui/Status/ZembStatusSymbolLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembSymbols.hpp"

ZembStatusSymbolLabel::ZembStatusSymbolLabel(const QString& symbol, qreal symbolPoints, const QString& text,
                                             const QFont& font, const QColor& colour, qreal spacing, qreal trailing,
                                             QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      symbolPoints_(symbolPoints),
      text_(text),
      colour_(colour),
      symbolColour_(colour),
      spacing_(spacing),
      trailing_(trailing) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZembStatusSymbolLabel::setSymbolColour(const QColor& colour) {
    if (colour == symbolColour_)
        return;
    symbolColour_ = colour;
    // The size doesn't depend on the colour, so a repaint is enough.
    update();
}

void ZembStatusSymbolLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // The size policy is fixed, so a longer text gets its room only once the parent's layout reads
    // the new hint.
    updateGeometry();
    update();
}

QSize ZembStatusSymbolLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up below so that the text isn't clipped: 12 + 4 + 50.3 + 0 gives 66.3, so 67.
    const qreal width = symbolPoints_ + spacing_ + metrics.horizontalAdvance(text_) + trailing_;
    const qreal height = std::max(symbolPoints_, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ZembStatusSymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const qreal symbolLeft = rightToLeft ? bounds.right() - symbolPoints_ : bounds.left();
    ZembSymbols::draw(painter, symbol_.toStdString(),
                      QRectF(symbolLeft, bounds.center().y() - symbolPoints_ / 2, symbolPoints_, symbolPoints_),
                      symbolColour_);
    QRectF textBox = bounds;
    // The text box starts as the whole widget and gives up the symbol and the spacing on the
    // symbol's side.
    if (rightToLeft)
        textBox.setRight(symbolLeft - spacing_);
    else
        textBox.setLeft(symbolLeft + symbolPoints_ + spacing_);
    painter.setFont(font());
    painter.setPen(colour_);
    painter.drawText(textBox, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     text_);
}
