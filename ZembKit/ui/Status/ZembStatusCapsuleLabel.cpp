/*
 * Paints one line of text centred on a filled capsule and fixes the widget's size to that text
 * plus its padding. The setters compare first, so repeating the same values costs no layout or
 * repaint.
 */
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembGlassShape.hpp"

ZembStatusCapsuleLabel::ZembStatusCapsuleLabel(const QString& text, const QFont& font, const QColor& textColour,
                                               const QColor& fill, qreal horizontalPadding, qreal verticalPadding,
                                               QWidget* parent)
    : QWidget(parent),
      text_(text),
      textColour_(textColour),
      fill_(fill),
      horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZembStatusCapsuleLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // The size follows the text, so the layout has to ask for the hint again; setColours() leaves
    // the size alone and only repaints.
    updateGeometry();
    update();
}

void ZembStatusCapsuleLabel::setColours(const QColor& textColour, const QColor& fill) {
    if (textColour == textColour_ && fill == fill_)
        return;
    textColour_ = textColour;
    fill_ = fill;
    update();
}

QSize ZembStatusCapsuleLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Text 50 wide with a padding of 6 gives 62. Fractions round up, since a smaller whole number
    // would leave less than the full padding.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * horizontalPadding_)),
            static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding_))};
}

void ZembStatusCapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(ZembGlassShape::capsule(bounds), fill_);
    painter.setFont(font());
    painter.setPen(textColour_);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text_);
}
