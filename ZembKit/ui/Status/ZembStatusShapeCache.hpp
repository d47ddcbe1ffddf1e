#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

// A widget's filled and bordered rounded shape (ZembGlassShape::fillAndBorder), kept as a
// picture per width, device pixel ratio, radius and colours (and per height for a shape
// too low to have a straight middle). Antialiasing a shape of some size makes Qt's raster
// engine split the fill across its thread pool and wait for it, which on a busy machine
// costs the UI thread far more than copying a picture.
class ZembStatusShapeCache {
public:
    // Draws the shape filling `bounds` (from the painter's origin) with the painter's
    // opacity. A shape larger than maxPixels device pixels is drawn directly, not kept.
    void draw(QPainter& painter, const QRectF& bounds, qreal radius, const QColor& fill, const QColor& border,
              qreal devicePixelRatio);

    const QPixmap& picture() const { return picture_; }

    static constexpr qreal maxPixels = 2048.0 * 2048.0;

private:
    QPixmap picture_;
    QSizeF size_;
    qreal radius_ = -1;
    QColor fill_;
    QColor border_;
};
