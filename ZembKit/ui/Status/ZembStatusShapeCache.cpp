#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/ZembGlassShape.hpp"

namespace {

// How far down a corner of the glass shape reaches, per point of radius (its smoothed
// corners run further along the edges than a circle's).
constexpr qreal cornerReach = 1.53;
// The rows of the straight middle kept between the caps; copied as often as the height needs.
constexpr int bandRows = 32;

}  // namespace

void ZembStatusShapeCache::draw(QPainter& painter, const QRectF& bounds, qreal radius, const QColor& fill,
                                const QColor& border, qreal devicePixelRatio) {
    const QSizeF size = bounds.size();
    // A tall shape is kept as its top and bottom caps and a band of its straight middle:
    // a new height then costs nothing, only copies. Every row between the corners is the
    // same, and the corners do not depend on the height once it leaves room for both.
    const int cap = static_cast<int>(std::ceil(std::max<qreal>(radius, 0) * cornerReach)) + 2;
    const bool banded = size.height() >= 2 * cap + bandRows;
    const QSizeF pictureSize = banded ? QSizeF(size.width(), 2 * cap + bandRows) : size;
    const QSizeF pixels = pictureSize * devicePixelRatio;
    if (pixels.isEmpty() || pixels.width() * pixels.height() > maxPixels) {
        picture_ = QPixmap();
        ZembGlassShape::fillAndBorder(painter, bounds, radius, fill, border);
        return;
    }
    if (picture_.isNull() || pictureSize != size_ || picture_.devicePixelRatio() != devicePixelRatio ||
        radius != radius_ || fill != fill_ || border != border_) {
        picture_ = QPixmap(pixels.toSize());
        picture_.setDevicePixelRatio(devicePixelRatio);
        picture_.fill(Qt::transparent);
        QPainter shapePainter(&picture_);
        ZembGlassShape::fillAndBorder(shapePainter, QRectF(QPointF(0, 0), pictureSize), radius, fill, border);
        size_ = pictureSize;
        radius_ = radius;
        fill_ = fill;
        border_ = border;
    }
    if (!banded) {
        painter.drawPixmap(bounds.topLeft(), picture_);
        return;
    }
    // Rows of the picture to rows of the shape, one to one (the source counts device pixels).
    const qreal ratio = devicePixelRatio;
    auto copy = [&](qreal fromRow, qreal toRow, qreal rows) {
        painter.drawPixmap(QRectF(bounds.left(), bounds.top() + toRow, size.width(), rows), picture_,
                           QRectF(0, fromRow * ratio, size.width() * ratio, rows * ratio));
    };
    copy(0, 0, cap);
    for (qreal row = cap; row < size.height() - cap; row += bandRows)
        copy(cap, row, std::min<qreal>(bandRows, size.height() - cap - row));
    copy(pictureSize.height() - cap, size.height() - cap, cap);
}
