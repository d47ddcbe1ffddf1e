/*
 * Draws a three-quarter arc and turns it with a timer that showEvent() starts and hideEvent()
 * stops. Each timeout advances angle_ and asks for a repaint, which draws the arc from that angle.
 */
#include "ZembKit/ui/ZembSpinner.hpp"

#include <QPainter>

ZembSpinner::ZembSpinner(const QColor& colour, int side, QWidget* parent)
    : QWidget(parent), colour_(colour), side_(side) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms makes a full turn in 12 steps, or 0.72 seconds.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void ZembSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is 2 wide and reaches 1 beyond the circle, so without the inset the widget's edge
    // would clip it.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts sixteenths of a degree, anticlockwise: minus turns it clockwise.
    painter.drawArc(circle, -angle_ * 16, 270 * 16);
}

void ZembSpinner::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void ZembSpinner::showEvent(QShowEvent*) {
    timer_.start();
}

void ZembSpinner::hideEvent(QHideEvent*) {
    timer_.stop();
}
