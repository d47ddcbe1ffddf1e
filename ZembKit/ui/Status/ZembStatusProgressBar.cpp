/*
 * Paints a track and, over it, a fill whose width comes from the fraction. The setters drop values
 * that change nothing and otherwise store them and call update(); paintEvent then works out the
 * fill from the widget's current width, so a resize needs no stored geometry.
 */
#include "ZembKit/ui/Status/ZembStatusProgressBar.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZembKit/ui/ZembGlassShape.hpp"

namespace {

// A fill drawn wider than this many tracks shows nothing more and would only stress the painter.
constexpr double widestFillInTracks = 10'000;

}  // namespace

ZembStatusProgressBar::ZembStatusProgressBar(double fraction, Look look, QWidget* parent)
    : QWidget(parent), fraction_(fraction), look_(look) {
    setFixedHeight(look_.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZembStatusProgressBar::setFraction(double fraction) {
    // Bit for bit: a NaN stays put instead of counting as a change every time.
    if (std::memcmp(&fraction, &fraction_, sizeof fraction) == 0)
        return;
    fraction_ = fraction;
    update();
}

void ZembStatusProgressBar::setLook(const Look& look) {
    if (look.height == look_.height && look.track == look_.track && look.leading == look_.leading &&
        look.trailing == look_.trailing && look.minimumFill == look_.minimumFill && look.heldToTrack == look_.heldToTrack)
        return;
    // setFixedHeight makes the parent lay out again, so it is left alone when only colours or fill
    // rules change.
    if (look.height != look_.height)
        setFixedHeight(look.height);
    look_ = look;
    update();
}

qreal ZembStatusProgressBar::fillWidth(double fraction, qreal trackWidth, qreal minimumFill, bool heldToTrack) {
    // Written as a negation because comparing NaN with 0 gives false, so NaN ends here too.
    if (!(fraction > 0) || trackWidth <= 0)
        return 0;
    // In a track of 200 with a minimum of 6, 0.01 gives 2 and is raised to 6; 1.5 gives 200 when
    // held and 300 when not.
    const double held = heldToTrack ? std::min(fraction, 1.0) : std::min(fraction, widestFillInTracks);
    return std::max(held * trackWidth, minimumFill);
}

void ZembStatusProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(ZembGlassShape::capsule(track), look_.track);
    const qreal fill = fillWidth();
    if (fill <= 0)
        return;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QRectF bar(rightToLeft ? track.right() - fill : track.left(), track.top(), fill, track.height());
    // The gradient spans the fill, not the track, so the trailing colour sits at the fill's far
    // end whatever the fraction.
    QLinearGradient gradient(rightToLeft ? bar.topRight() : bar.topLeft(), rightToLeft ? bar.topLeft() : bar.topRight());
    gradient.setColorAt(0, look_.leading);
    gradient.setColorAt(1, look_.trailing);
    painter.fillPath(ZembGlassShape::capsule(bar), gradient);
}
