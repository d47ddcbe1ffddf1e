/*
 * Paints one antialiased circle in a widget of fixed size that lets mouse events through to
 * whatever lies beneath it.
 */
#include "ZembKit/ui/Credits/ZembCreditsStatusDot.hpp"

#include <QPainter>
#include <cmath>

ZembCreditsStatusDot::ZembCreditsStatusDot(qreal diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    // Rounds a fractional diameter up to whole pixels: 7.5 gives a widget of 8, with the circle
    // still drawn at 7.5.
    const int side = static_cast<int>(std::ceil(diameter));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZembCreditsStatusDot::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void ZembCreditsStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(0, 0, diameter_, diameter_));
}
