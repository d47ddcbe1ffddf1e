#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"

#include <QPainter>

#include "ZembKit/ui/ZembGlassShape.hpp"

void ZembStatusShapeCache::draw(QPainter& painter, const QRectF& bounds, qreal radius, const QColor& fill,
                                const QColor& border, qreal devicePixelRatio) {
    const QSizeF pixels = bounds.size() * devicePixelRatio;
    if (pixels.isEmpty() || pixels.width() * pixels.height() > maxPixels) {
        picture_ = QPixmap();
        ZembGlassShape::fillAndBorder(painter, bounds, radius, fill, border);
        return;
    }
    if (picture_.isNull() || bounds.size() != size_ || picture_.devicePixelRatio() != devicePixelRatio ||
        radius != radius_ || fill != fill_ || border != border_) {
        picture_ = QPixmap(pixels.toSize());
        picture_.setDevicePixelRatio(devicePixelRatio);
        picture_.fill(Qt::transparent);
        QPainter shapePainter(&picture_);
        ZembGlassShape::fillAndBorder(shapePainter, QRectF(QPointF(0, 0), bounds.size()), radius, fill, border);
        size_ = bounds.size();
        radius_ = radius;
        fill_ = fill;
        border_ = border;
    }
    painter.drawPixmap(bounds.topLeft(), picture_);
}
