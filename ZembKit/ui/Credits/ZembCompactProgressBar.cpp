/*
 * Paints a small capsule bar and asks for a repaint only when its ratio or tint really changes;
 * fillRect computes the filled part, which paintEvent draws over the track.
 */
#include "ZembKit/ui/Credits/ZembCompactProgressBar.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

ZembCompactProgressBar::ZembCompactProgressBar(double ratio, const QColor& tint, QWidget* parent)
    : QWidget(parent), ratio_(ratio), tint_(tint) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZembCompactProgressBar::setRatio(double ratio) {
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    update();
}

void ZembCompactProgressBar::setTint(const QColor& tint) {
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

// NaN is tested by itself because it fails the other comparisons and would slip past them. At
// width 120, a ratio of 0.5 fills 60, while 0.01 gives 1.2 and is raised to 4. The limit to the
// width is applied last, so a bar only 3 wide fills 3.
QRectF ZembCompactProgressBar::fillRect(double ratio, qreal width) {
    if (std::isnan(ratio) || ratio <= 0 || width <= 0)
        return {};
    const double clamped = std::min(ratio, 1.0);
    const qreal fill = std::min<qreal>(width, std::max<qreal>(minimumFill, clamped * width));
    return QRectF(0, 0, fill, barHeight);
}

void ZembCompactProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), barHeight);
    painter.fillPath(ZembGlassShape::capsule(track), ZembGlassTokens::surface2());
    const QRectF fill = fillRect();
    if (!fill.isEmpty())
        painter.fillPath(ZembGlassShape::capsule(fill), tint_);
}
