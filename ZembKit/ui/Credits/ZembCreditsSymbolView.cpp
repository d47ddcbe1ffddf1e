/*
 * Draws one named symbol in a square derived from its point size, below an optional top inset. The
 * setters repaint only when the value differs, and the size depends on neither the symbol nor the
 * colour, so no new layout is needed.
 */
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"

#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembSymbols.hpp"

ZembCreditsSymbolView::ZembCreditsSymbolView(std::string symbol, qreal points, const QColor& colour, qreal topInset,
                                             QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), points_(points), colour_(colour), topInset_(topInset) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZembCreditsSymbolView::setSymbol(std::string symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = std::move(symbol);
    update();
}

void ZembCreditsSymbolView::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

QSize ZembCreditsSymbolView::sizeHint() const {
    // A symbol stands about as tall as a capital of its font size.
    const int side = static_cast<int>(std::ceil(points_ + 2));
    // With 10 points and an inset of 1.5 this gives 12 wide and 12 + 2 = 14 high.
    return {side, side + static_cast<int>(std::ceil(topInset_))};
}

void ZembCreditsSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same side as in sizeHint; a wider widget centres the symbol horizontally, while the
    // inset alone sets its height position.
    const qreal side = std::ceil(points_ + 2);
    ZembSymbols::draw(painter, symbol_, QRectF((width() - side) / 2, topInset_, side, side), colour_);
}
