/*
 * Turns a 270-degree arc with a timer that show starts and hide stops. Each tick moves the angle
 * by 30 degrees and asks for a repaint, so a full turn takes twelve ticks of 60 ms, about 0.7 s.
 */
#include "ZembDNS/Widgets/ZembDNSSpinner.hpp"

#include <QPainter>

ZembDNSSpinner::ZembDNSSpinner(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(60);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void ZembDNSSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset leaves a 10-pixel circle in the 14-pixel widget, with room for the half of the pen
    // that falls outside the arc's line.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts sixteenths of a degree, anticlockwise: minus turns it clockwise.
    painter.drawArc(circle, -angle_ * 16, 270 * 16);
}

void ZembDNSSpinner::showEvent(QShowEvent*) {
    timer_.start();
}

void ZembDNSSpinner::hideEvent(QHideEvent*) {
    timer_.stop();
}
