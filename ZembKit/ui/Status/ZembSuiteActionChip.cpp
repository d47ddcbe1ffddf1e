/*
 * Paints a button as a tinted capsule holding a symbol and a title. The emphasized flag picks the
 * opacities and the foreground colour; the compact flag picks the entry in the size tables, which
 * sizeHint and paintEvent both read, so the two have to change together. Painting goes from back
 * to front: capsule, symbol, title, then the focus ring.
 */
#include "ZembKit/ui/Status/ZembSuiteActionChip.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

constexpr qreal spacing = 5;
// Sizes as compact / studio.
constexpr qreal symbolPoints[] = {9.5, 10.5};
constexpr qreal titlePoints[] = {10, 11};
constexpr qreal horizontalPadding[] = {8, 10};
constexpr qreal verticalPadding[] = {4, 5};
constexpr qreal pressedOpacity = 0.7;

}  // namespace

ZembSuiteActionChip::ZembSuiteActionChip(const QString& title, const std::string& symbol, const QColor& tint,
                                         bool emphasized, const QString& helpText, bool compact,
                                         ZembSuiteCommandKind kind, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(QString::fromStdString(symbol)),
      tint_(tint),
      emphasized_(emphasized),
      compact_(compact),
      kind_(kind) {
    setText(title);
    setToolTip(helpText);
    setCursor(Qt::PointingHandCursor);
    ZembButtonKeys::activateOnReturn(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Keeps font() in step with the font that sizeHint and paintEvent take from titleFont(), which
    // needs compact_ to be set already.
    setFont(titleFont());
}

QColor ZembSuiteActionChip::fillColour() const {
    // Fill and border are both the tint at reduced opacity, and emphasis roughly doubles each:
    // 0.14 to 0.30 here, 0.32 to 0.65 for the border.
    return ZembGlassTokens::atOpacity(tint_, emphasized_ ? 0.30 : 0.14);
}
QColor ZembSuiteActionChip::borderColour() const {
    return ZembGlassTokens::atOpacity(tint_, emphasized_ ? 0.65 : 0.32);
}
QColor ZembSuiteActionChip::foregroundColour() const { return emphasized_ ? QColor(Qt::white) : tint_; }

QFont ZembSuiteActionChip::symbolFont() const {
    return ZembTextStyle::systemFont(symbolPoints[compact_ ? 0 : 1], QFont::DemiBold);
}

QFont ZembSuiteActionChip::titleFont() const {
    return ZembTextStyle::systemFont(titlePoints[compact_ ? 0 : 1], QFont::DemiBold);
}

QSize ZembSuiteActionChip::sizeHint() const {
    const int size = compact_ ? 0 : 1;
    const QFontMetricsF title(titleFont());
    const qreal symbolSide = symbolPoints[size];
    // A compact chip with a title 40 wide asks for 2 * 8 + 9.5 + 5 + 40 = 70.5, rounded up to 71
    // so the title isn't clipped.
    const qreal width = 2 * horizontalPadding[size] + symbolSide + spacing + title.horizontalAdvance(text());
    const qreal height = 2 * verticalPadding[size] + std::max(symbolSide, title.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ZembSuiteActionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed, and the opacity set here carries over to the symbol and title.
    if (!isEnabled())
        painter.setOpacity(ZembGlassTokens::disabledOpacity);
    else if (isDown())
        painter.setOpacity(pressedOpacity);
    const QRectF bounds(rect());
    // The capsule is copied from a picture: a press repaints the chip at once, twice.
    capsule_.draw(painter, bounds, bounds.height() / 2, fillColour(), borderColour(), devicePixelRatioF());

    const int size = compact_ ? 0 : 1;
    const qreal symbolSide = symbolPoints[size];
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Padding comes off the sides only; vertical placement is by centring, so verticalPadding
    // matters just to sizeHint.
    const QRectF content = bounds.adjusted(horizontalPadding[size], 0, -horizontalPadding[size], 0);
    const qreal symbolLeft = rightToLeft ? content.right() - symbolSide : content.left();
    ZembSymbols::draw(painter, symbol_.toStdString(),
                      QRectF(symbolLeft, bounds.center().y() - symbolSide / 2, symbolSide, symbolSide),
                      foregroundColour());
    QRectF titleBox = content;
    if (rightToLeft)
        titleBox.setRight(symbolLeft - spacing);
    else
        titleBox.setLeft(symbolLeft + symbolSide + spacing);
    painter.setFont(titleFont());
    painter.setPen(foregroundColour());
    painter.drawText(titleBox, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine, text());
    if (hasFocus()) {
        // Undoes the dimming, so a focused chip shows its ring at full strength while pressed.
        painter.setOpacity(1);
        ZembFocusRing::draw(painter, bounds, bounds.height() / 2, ZembFocusRing::colour(*this));
    }
}
