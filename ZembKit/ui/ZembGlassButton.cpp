/*
 * Sizes, paints and hit-tests a one-line button, while QAbstractButton keeps the pressed state and
 * the text. paintEvent turns the enabled and pressed states into one opacity and passes paintLook
 * to paintAtOpacity, so the look itself needs no notion of fading. The size hints and the drawing
 * share the padding constants and must go on doing so, or the label would no longer fit the width
 * asked for.
 */
#include "ZembKit/ui/ZembGlassButton.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembSymbolText.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal buttonHorizontalPadding = 11;
constexpr qreal buttonVerticalPadding = 6;
constexpr qreal cornerRadius = 8;

}  // namespace

ZembGlassButton::ZembGlassButton(const QString& text, bool isActive, QWidget* parent)
    : QAbstractButton(parent), isActive_(isActive) {
    setText(text);
    setFont(ZembTextStyle::systemFont(12.5, QFont::Medium));
    setAttribute(Qt::WA_TranslucentBackground);
    // Maximum makes sizeHint the widest the button gets in a layout, while still letting it shrink
    // to minimumSizeHint; the height is fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ZembButtonKeys::activateOnReturn(*this);
}

void ZembGlassButton::setActive(bool active) {
    if (active == isActive_)
        return;
    isActive_ = active;
    update();
}

void ZembGlassButton::setSymbol(std::string name) {
    symbol_ = std::move(name);
    // The symbol is part of sizeHint, so the parent layout has to measure the button again as well
    // as repaint it.
    updateGeometry();
    update();
}

QSize ZembGlassButton::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const QFontMetricsF metrics(font());
    // Room for the symbol, three characters and an ellipsis. For a short text such as "OK" that is
    // more than the whole label takes, so the smaller of the two widths is returned and the
    // minimum never exceeds sizeHint.
    const qreal shortest = ZembSymbolText::width(font(), symbol_, QString()) +
                           metrics.horizontalAdvance(text().left(3) + QChar(0x2026)) + 2 * buttonHorizontalPadding;
    return {std::min(whole.width(), static_cast<int>(std::ceil(shortest))), whole.height()};
}

QSize ZembGlassButton::sizeHint() const {
    return QSize(static_cast<int>(
                     std::ceil(ZembSymbolText::width(font(), symbol_, text()) + 2 * buttonHorizontalPadding)),
                 static_cast<int>(std::ceil(QFontMetricsF(font()).height() + 2 * buttonVerticalPadding)));
}

// A press in the cut-off corner, outside the rounded outline, doesn't count as on the button.
bool ZembGlassButton::hitButton(const QPoint& position) const {
    return ZembGlassShape::roundedRect(QRectF(rect()), cornerRadius).contains(QPointF(position));
}

void ZembGlassButton::paintEvent(QPaintEvent*) {
    zembTellWholeTextWhenCut(*this, text());  // after any change of text or width
    QPainter painter(this);
    // The pressed and disabled opacities apply to the button as a whole, not to each layer.
    const qreal opacity = !isEnabled() ? ZembGlassTokens::disabledOpacity : isDown() ? pressedOpacity : 1;
    // Disabled wins over pressed. Below full opacity the lambda receives a painter on a temporary
    // image, so paintLook must draw only through its argument.
    ZembGlassShape::paintAtOpacity(painter, *this, opacity, [this](QPainter& layer) { paintLook(layer); });
}

void ZembGlassButton::paintLook(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    ZembGlassShape::fillAndBorder(painter, bounds, cornerRadius,
                                  isActive_ ? ZembGlassTokens::surface3() : ZembGlassTokens::surface2(),
                                  isActive_ ? ZembGlassTokens::borderStrong() : ZembGlassTokens::borderSubtle());
    const QRectF label = bounds.adjusted(buttonHorizontalPadding, buttonVerticalPadding,
                                         -buttonHorizontalPadding, -buttonVerticalPadding);
    ZembSymbolText::draw(painter, label, font(), symbol_, text(), ZembGlassTokens::textPrimary(), isRightToLeft());
    // Last, so that the ring lies over the fill and border; being part of the look, it fades with
    // the rest.
    if (hasFocus())
        ZembFocusRing::draw(painter, bounds, cornerRadius, ZembFocusRing::colour(*this));
}

void ZembGlassButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    zembTellWholeTextWhenCut(*this, text());  // also where no paint comes, out of sight
}
