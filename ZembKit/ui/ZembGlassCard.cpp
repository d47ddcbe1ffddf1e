#include "ZembKit/ui/ZembGlassCard.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

ZembGlassCard::ZembGlassCard(qreal padding, qreal cornerRadius, QWidget* content, QWidget* parent)
    : QWidget(parent), padding_(padding), cornerRadius_(cornerRadius), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    const int margin = static_cast<int>(std::lround(padding));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_);
}

void ZembGlassCard::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const QSizeF pixels = QSizeF(size()) * ratio;
    QPainter painter(this);
    if (pixels.width() * pixels.height() > maxCachedShapePixels) {
        // A card many screens tall (a list shown at full height): its picture would take
        // hundreds of megabytes, and only the part on screen is ever repainted.
        shape_ = QPixmap();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRegion(event->region());
        ZembGlassShape::fillAndBorder(painter, QRectF(rect()), cornerRadius_, ZembGlassTokens::surface1(),
                                      ZembGlassTokens::borderSubtle());
        return;
    }
    if (shape_.size() != size() * ratio || shape_.devicePixelRatio() != ratio) {
        shape_ = QPixmap(size() * ratio);
        shape_.setDevicePixelRatio(ratio);
        shape_.fill(Qt::transparent);
        QPainter shapePainter(&shape_);
        ZembGlassShape::fillAndBorder(shapePainter, QRectF(rect()), cornerRadius_, ZembGlassTokens::surface1(),
                                      ZembGlassTokens::borderSubtle());
    }
    // One rectangle at a time: under a rectangular clip the picture is blended in one pass.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        painter.drawPixmap(part, shape_, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    }
}
