#include "ZembKit/ui/ZembGlassButton.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal horizontalPadding = 11;
constexpr qreal verticalPadding = 6;
constexpr qreal cornerRadius = 8;
constexpr qreal symbolGap = 4;

}  // namespace

ZembGlassButton::ZembGlassButton(const QString& text, bool isActive, QWidget* parent)
    : QAbstractButton(parent), isActive_(isActive) {
    setText(text);
    setFont(ZembTextStyle::systemFont(12.5, QFont::Medium));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZembGlassButton::setActive(bool active) {
    if (active == isActive_)
        return;
    isActive_ = active;
    update();
}

void ZembGlassButton::setSymbol(std::string name) {
    symbol_ = std::move(name);
    updateGeometry();
    update();
}

qreal ZembGlassButton::symbolSide() const {
    return symbol_.empty() ? 0 : std::round(QFontMetricsF(font()).height());
}

QSize ZembGlassButton::sizeHint() const {
    QFontMetricsF metrics(font());
    const qreal symbolWidth = symbol_.empty() ? 0 : symbolSide() + symbolGap;
    return QSize(static_cast<int>(std::ceil(symbolWidth + metrics.horizontalAdvance(text()) + 2 * horizontalPadding)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding)));
}

bool ZembGlassButton::hitButton(const QPoint& position) const {
    return ZembGlassShape::roundedRect(QRectF(rect()), cornerRadius).contains(QPointF(position));
}

void ZembGlassButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isDown()) {
        paintLook(painter);
        return;
    }
    // The pressed opacity applies to the button as a whole, not to each layer of it.
    const qreal ratio = devicePixelRatioF();
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    paintLook(layerPainter);
    layerPainter.end();
    painter.setOpacity(pressedOpacity);
    painter.drawImage(QPointF(0, 0), layer);
}

void ZembGlassButton::paintLook(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    ZembGlassShape::fillAndBorder(painter, bounds, cornerRadius,
                                  isActive_ ? ZembGlassTokens::surface3() : ZembGlassTokens::surface2(),
                                  isActive_ ? ZembGlassTokens::borderStrong() : ZembGlassTokens::borderSubtle());
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.setFont(font());
    QRectF label = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (!symbol_.empty()) {
        const qreal side = symbolSide();
        const QFontMetricsF metrics(font());
        const qreal content = std::min(label.width(), side + symbolGap + metrics.horizontalAdvance(text()));
        const qreal start = label.left() + (label.width() - content) / 2;
        QRectF box(start, label.center().y() - side / 2, side, side);
        if (isRightToLeft())
            box.moveRight(label.right() - (label.width() - content) / 2);
        ZembSymbols::draw(painter, symbol_, box, ZembGlassTokens::textPrimary());
        label = QRectF(isRightToLeft() ? box.left() - symbolGap - (content - side - symbolGap) : box.right() + symbolGap,
                       label.top(), content - side - symbolGap, label.height());
    }
    const QString line = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width());
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, line);
}
