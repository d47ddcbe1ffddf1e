/*
 * Keeps a symbol name and a tint, and paints them as a pale disc with the symbol centred over it;
 * setState() is the one way in and asks for a repaint when something differs.
 */
#include "ZembDNS/Studio/ZembDNSShieldEmblem.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

ZembDNSShieldEmblem::ZembDNSShieldEmblem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shieldEmblem"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(side, side);
}

void ZembDNSShieldEmblem::setState(std::string symbol, const QColor& tint) {
    if (symbol == symbol_ && tint == tint_)
        return;
    symbol_ = std::move(symbol);
    tint_ = tint;
    update();
}

void ZembDNSShieldEmblem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A copy, so that the fading below touches the disc alone and the symbol is still drawn in the
    // full tint.
    QColor circle = tint_;
    circle.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(QRectF(rect()));
    // A symbol at 28 points is about as tall as that font's ascent.
    const qreal symbolSide = QFontMetricsF(ZembTextStyle::systemFont(28, QFont::Bold)).ascent();
    // Centred by halving what is left over: a symbol 26 high in the 66 square starts at 20.
    const QRectF box((width() - symbolSide) / 2, (height() - symbolSide) / 2, symbolSide, symbolSide);
    ZembSymbols::draw(painter, symbol_, box, tint_);
}
