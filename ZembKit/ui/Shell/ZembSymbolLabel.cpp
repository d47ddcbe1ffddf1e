/*
 * Paints a one-line label of a symbol and a text, and a button showing only a symbol. The label's
 * size hints and its painting both start from the font's line height, rounded, so the room asked
 * for matches the room drawn into. A new text changes the hints and needs a new layout, while a
 * new colour needs only a repaint. The tooltip depends on both text and width, so painting and
 * resizing each refresh it.
 */
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"

ZembSymbolLabel::ZembSymbolLabel(std::string symbol, const QString& text, const QFont& font, const QColor& colour,
                                 QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), text_(text), colour_(colour) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    // Maximum makes the size hint an upper limit: a layout may narrow the label down to
    // minimumSizeHint but not stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void ZembSymbolLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void ZembSymbolLabel::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

// With a line height of 16.3 and a text 40.2 wide, the width is 16 + 6 + 40.2 = 62.2, rounded up
// to 63 so that the text still fits whole.
QSize ZembSymbolLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal side = std::round(metrics.height());
    // A symbol alone takes no gap after it.
    const qreal textWidth = text_.isEmpty() ? 0 : gap + metrics.horizontalAdvance(text_);
    return QSize(static_cast<int>(std::ceil(side + textWidth)),
                 static_cast<int>(std::ceil(metrics.height())));
}

QSize ZembSymbolLabel::minimumSizeHint() const {
    const QSize whole = sizeHint();
    if (text_.isEmpty())
        return whole;
    const QFontMetricsF metrics(font());
    const qreal shortest = std::round(metrics.height()) + gap + metrics.horizontalAdvance(text_.left(3) + QChar(0x2026));
    // A text such as "OK" is narrower than itself plus an ellipsis, so the minimum is capped at
    // the full width.
    return {std::min(whole.width(), static_cast<int>(std::ceil(shortest))), whole.height()};
}

void ZembSymbolLabel::paintEvent(QPaintEvent*) {
    zembTellWholeTextWhenCut(*this, text_);  // after any change of text or width
    QPainter painter(this);
    const QFontMetricsF metrics(font());
    const qreal side = std::round(metrics.height());
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QRectF box(rightToLeft ? width() - side : 0, (height() - side) / 2, side, side);
    ZembSymbols::draw(painter, symbol_, box, colour_);
    painter.setPen(colour_);
    painter.setFont(font());
    const QRectF label(rightToLeft ? 0 : side + gap, 0, width() - side - gap, height());
    painter.drawText(label, Qt::AlignLeading | Qt::AlignVCenter,
                     width() < sizeHint().width() ? metrics.elidedText(text_, Qt::ElideRight, label.width()) : text_);
}

ZembSymbolButton::ZembSymbolButton(std::string symbol, qreal points, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), points_(points), colour_(colour) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZembSymbolButton::sizeHint() const {
    const int side = static_cast<int>(std::ceil(points_ + 4));
    return {side, side};
}

void ZembSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    const qreal side = points_;
    ZembSymbols::draw(painter, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side), colour_);
}

void ZembSymbolLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    zembTellWholeTextWhenCut(*this, text_);  // also where no paint comes, out of sight
}
