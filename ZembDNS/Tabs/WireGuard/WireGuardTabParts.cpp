#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QVariant>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

WireGuardSymbolIcon::WireGuardSymbolIcon(std::string symbol, const QColor& colour, int side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), colour_(colour) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WireGuardSymbolIcon::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void WireGuardSymbolIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZembSymbols::draw(painter, symbol_, QRectF(rect()), colour_);
}

WireGuardRoundedBox::WireGuardRoundedBox(const QColor& fill, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), fill_(fill), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void WireGuardRoundedBox::setColours(const QColor& fill, std::optional<QColor> stroke) {
    if (fill == fill_ && stroke == stroke_)
        return;
    fill_ = fill;
    stroke_ = stroke;
    update();
}

void WireGuardRoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const qreal radius = cornerRadius_ < 0 ? box.height() / 2 : cornerRadius_;
    painter.fillPath(ZembGlassShape::roundedRect(box, radius), fill_);
    if (stroke_) {
        // Inside the edge: the outline is inset by half its width.
        painter.setPen(QPen(*stroke_, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawPath(ZembGlassShape::roundedRect(inner, std::max<qreal>(0, radius - 0.5)));
    }
}

QColor wireGuardTint(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QLabel* makeWireGuardLabel(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setWireGuardLabelColour(label, colour);
    return label;
}

void setWireGuardLabelColour(QLabel* label, const QColor& colour) {
    if (label->property("textColour").value<QColor>() == colour && !label->styleSheet().isEmpty())
        return;
    label->setProperty("textColour", colour);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

