/*
 * Paints a rounded track over the whole widget and then the fill on top, from the left edge over
 * ratio_ of the width: 200 wide at 0.25 gives a fill 50 wide.
 */
#include "ZembDNS/Studio/ZembDNSRatioBar.hpp"

#include <QPainter>
#include <QPainterPath>

#include "ZembKit/ui/ZembGlassTokens.hpp"

ZembDNSRatioBar::ZembDNSRatioBar(double ratio, QColor fill, QWidget* parent)
    : QWidget(parent), ratio_(ratio), fill_(fill) {
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZembDNSRatioBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(track, ZembGlassTokens::surface1());
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, width() * ratio_, height()), 4, 4);
    painter.fillPath(bar, fill_);
}
