/*
 * Paints one symbol over the whole of a fixed square; the setters ask for a repaint only on a real
 * change, so repeated calls with the same value cost nothing.
 */
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"

#include <QPainter>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembSymbols.hpp"

ZembDNSSymbolView::ZembDNSSymbolView(std::string symbol, qreal side, QColor colour, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), colour_(colour) {
    // Rounded up to whole pixels: a side of 12.5 gives a widget, and so a symbol box, of 13 by 13.
    const int pixels = static_cast<int>(std::ceil(side));
    setFixedSize(pixels, pixels);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZembDNSSymbolView::setSymbol(std::string symbol) {
    if (symbol_ == symbol)
        return;
    symbol_ = std::move(symbol);
    update();
}

void ZembDNSSymbolView::setColour(const QColor& colour) {
    if (colour_ == colour)
        return;
    colour_ = colour;
    update();
}

void ZembDNSSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZembSymbols::draw(painter, symbol_, QRectF(rect()), colour_);
}
