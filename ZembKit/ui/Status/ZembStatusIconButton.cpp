/*
 * Draws a symbol centred in a fixed square and leaves clicks and the pressed state to
 * QAbstractButton. The points given to the constructor set the symbol's size and, with the margin,
 * the square from sizeHint; paintEvent picks the opacity from the button's state and adds a ring
 * for focus.
 */
#include "ZembKit/ui/Status/ZembStatusIconButton.hpp"

#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

// A little room round the symbol so the pointer finds it.
constexpr qreal margin = 3;
constexpr qreal pressedOpacity = 0.7;

}  // namespace

ZembStatusIconButton::ZembStatusIconButton(const QString& symbol, qreal points, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), points_(points), colour_(colour) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ZembButtonKeys::activateOnReturn(*this);
}

QSize ZembStatusIconButton::sizeHint() const {
    // Rounded up so the symbol keeps its margin: 10.5 points with 3 on either side make 16.5, so
    // the side is 17.
    const int side = static_cast<int>(std::ceil(points_ + 2 * margin));
    return {side, side};
}

void ZembStatusIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(ZembGlassTokens::disabledOpacity);
    else if (isDown())
        painter.setOpacity(pressedOpacity);
    const QRectF bounds(rect());
    ZembSymbols::draw(painter, symbol_.toStdString(),
                      QRectF(bounds.center().x() - points_ / 2, bounds.center().y() - points_ / 2, points_, points_),
                      colour_);
    if (hasFocus()) {
        // The ring stays at full strength even while a press dims the symbol.
        painter.setOpacity(1);
        ZembFocusRing::draw(painter, bounds, bounds.height() / 2, ZembFocusRing::colour(*this));
    }
}
