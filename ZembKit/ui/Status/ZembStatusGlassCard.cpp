#include "ZembKit/ui/Status/ZembStatusGlassCard.hpp"

#include <QPaintEvent>
#include <QPainter>

#include "ZembKit/ui/ZembGlassTokens.hpp"

void ZembStatusGlassCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // One rectangle at a time: under a rectangular clip each copy is blended in one pass.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        shape_.draw(painter, QRectF(rect()), cornerRadius(), ZembGlassTokens::surface1(),
                    ZembGlassTokens::borderSubtle(), devicePixelRatioF());
    }
}
