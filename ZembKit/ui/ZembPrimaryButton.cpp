/*
 * Draws and sizes a push button whose pressed look hangs on one animated value. The press and
 * release signals, and paintEvent() too, call followPressedState(), which aims the animation at 0
 * or 1; each step stores progress_ and asks for a repaint, and fillOpacity() and scale() derive
 * the look from it. The size hints and paintLook() use the same paddings and ZembSymbolText, so
 * the room measured is the room drawn into.
 */
#include "ZembKit/ui/ZembPrimaryButton.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembSymbolText.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal horizontalPadding = 14;
constexpr qreal verticalPadding = 7;
constexpr qreal cornerRadius = 9;
constexpr qreal restFill = 0.96;
constexpr qreal pressedFill = 0.82;
constexpr qreal pressedScale = 0.98;
constexpr qreal textOpacity = 0.9;

}  // namespace

ZembPrimaryButton::ZembPrimaryButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(ZembTextStyle::systemFont(13, QFont::DemiBold));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    animation_.setDuration(animationMilliseconds);
    animation_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &ZembPrimaryButton::followPressedState);
    connect(this, &QAbstractButton::released, this, &ZembPrimaryButton::followPressedState);
    ZembButtonKeys::activateOnReturn(*this);
}

void ZembPrimaryButton::setSymbol(std::string name) {
    if (name == symbol_)
        return;
    symbol_ = std::move(name);
    // The symbol changes the preferred width, so the layout has to ask for the hints again;
    // update() alone would only repaint.
    updateGeometry();
    update();
}

QSize ZembPrimaryButton::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const QFontMetricsF metrics(font());
    const qreal shortest = ZembSymbolText::width(font(), symbol_, QString()) +
                           metrics.horizontalAdvance(text().left(3) + QChar(0x2026)) + 2 * horizontalPadding;
    // For a text of three characters or fewer the added ellipsis makes this wider than the whole
    // label, so the result is capped at the full hint.
    return {std::min(whole.width(), static_cast<int>(std::ceil(shortest))), whole.height()};
}

QSize ZembPrimaryButton::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(ZembSymbolText::width(font(), symbol_, text()) + 2 * horizontalPadding)),
                 static_cast<int>(std::ceil(QFontMetricsF(font()).height() + 2 * verticalPadding)));
}

// Linear between the two looks: at progress 0.5 it gives 0.96 - 0.14 * 0.5 = 0.89.
qreal ZembPrimaryButton::fillOpacity() const { return restFill + (pressedFill - restFill) * progress_; }

qreal ZembPrimaryButton::scale() const { return 1 + (pressedScale - 1) * progress_; }

void ZembPrimaryButton::followPressedState() {
    const qreal target = isDown() ? 1 : 0;
    const bool running = animation_.state() == QAbstractAnimation::Running;
    // A running animation is judged by where it is heading, a stopped one by where it stands.
    // Without this return every repaint, which calls here as well, would restart the animation.
    if (running ? animation_.endValue().toReal() == target : progress_ == target)
        return;
    animation_.stop();
    // Starting from the current progress lets a release in mid-press turn back without a jump.
    animation_.setStartValue(progress_);
    animation_.setEndValue(target);
    animation_.start();
}

bool ZembPrimaryButton::hitButton(const QPoint& position) const {
    // Clicks in the corners outside the curve miss. The shape tested is the unscaled one, so the
    // target does not shrink under the pointer during a press.
    return ZembGlassShape::roundedRect(QRectF(rect()), cornerRadius).contains(QPointF(position));
}

void ZembPrimaryButton::paintEvent(QPaintEvent*) {
    // setDown() from code sends no pressed() signal; catch up here.
    followPressedState();
    zembTellWholeTextWhenCut(*this, text());  // after any change of text or width

    // Disabled, the button fades as a whole: black text over a faded fill stays legible.
    QPainter painter(this);
    ZembGlassShape::paintAtOpacity(painter, *this, isEnabled() ? 1 : ZembGlassTokens::disabledOpacity,
                                   [this](QPainter& layer) { paintLook(layer); });
}

void ZembPrimaryButton::paintLook(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const qreal factor = scale();
    // Scaling works about the origin, so the centre is moved there and back; otherwise the button
    // would shrink towards its top left corner.
    painter.translate(bounds.center());
    painter.scale(factor, factor);
    painter.translate(-bounds.center());

    painter.fillPath(ZembGlassShape::roundedRect(bounds, cornerRadius), QColor::fromRgbF(1, 1, 1, fillOpacity()));
    const QRectF label = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    ZembSymbolText::draw(painter, label, font(), symbol_, text(), QColor::fromRgbF(0, 0, 0, textOpacity),
                         isRightToLeft());
    // Still under the scaled transform, so the ring shrinks together with the button.
    if (hasFocus())
        ZembFocusRing::draw(painter, bounds, cornerRadius, ZembFocusRing::colour(*this));
}

void ZembPrimaryButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    zembTellWholeTextWhenCut(*this, text());  // also where no paint comes, out of sight
}
