/*
 * Paints a button whose look depends on selected_ alone: weight, text, fill and border all derive
 * from it. setSelected() changes the state and asks for layout and paint; a click does not select
 * the pill, it only emits the button's clicked signal. The size hints and the painting share
 * insets() and the current font, so what is measured matches what is drawn.
 */
#include "ZembDNS/Widgets/ZembDNSPill.hpp"

#include <QPainter>
#include <QPainterPath>

#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

ZembDNSPill::ZembDNSPill(const QString& title, bool compact, QColor accent, QWidget* parent)
    : QAbstractButton(parent), compact_(compact), accent_(accent) {
    setText(title);  // drawn with drawText: never read as markup
    setCursor(Qt::PointingHandCursor);
    // Maximum makes sizeHint() the upper limit, while the layout may still shrink the pill to
    // minimumSizeHint().
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFont(labelFont());
}

void ZembDNSPill::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    // DemiBold is usually wider than Medium, so the font is set before the layout asks for a new
    // size hint.
    setFont(labelFont());
    updateGeometry();
    update();
}

QFont ZembDNSPill::labelFont() const {
    return ZembTextStyle::systemFont(compact_ ? 11 : 11.5, selected_ ? QFont::DemiBold : QFont::Medium);
}

QColor ZembDNSPill::textColor() const {
    return selected_ ? QColor(Qt::white) : ZembGlassTokens::textSecondary();
}

QColor ZembDNSPill::fillColor() const {
    if (!selected_)
        return Qt::transparent;
    QColor color = accent_;
    // Replaces the accent's own alpha instead of scaling it: a half-transparent accent also comes
    // out at 0.32.
    color.setAlphaF(0.32f);
    return color;
}

QColor ZembDNSPill::borderColor() const {
    if (!selected_)
        return Qt::transparent;
    QColor color = accent_;
    color.setAlphaF(0.75f);
    return color;
}

QMargins ZembDNSPill::insets() const {
    return compact_ ? QMargins(9, 5, 9, 5) : QMargins(11, 6, 11, 6);  // 4.5 and 5.5 rounded up
}

QSize ZembDNSPill::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const QMargins m = insets();
    // Three characters, the ellipsis and the insets: if the characters measure 30 in a compact
    // pill, 30 + 9 + 9 = 48. A title narrower than that keeps its whole width.
    return {std::min(whole.width(), QFontMetrics(font()).horizontalAdvance(text().left(3) + QChar(0x2026)) + m.left() +
                                        m.right()),
            whole.height()};
}

void ZembDNSPill::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    zembTellWholeTextWhenCut(*this, text());
}

QSize ZembDNSPill::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = insets();
    return {metrics.horizontalAdvance(text()) + m.left() + m.right(), metrics.height() + m.top() + m.bottom()};
}

void ZembDNSPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the centre of the 1-pixel border on pixel centres, so it is drawn
    // sharp and not clipped at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(shape);
    zembTellWholeTextWhenCut(*this, text());  // after any change of text
    painter.setPen(textColor());
    const QRect label = rect().marginsRemoved(insets());
    // Elided only when squeezed: measured and drawn widths may differ by a fraction.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                     width() < sizeHint().width() ? fontMetrics().elidedText(text(), Qt::ElideRight, label.width())
                                                  : text());
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), 7.5, ZembFocusRing::colour(*this));
}
