/*
 * Draws a checkable button by hand, as a track with a knob and an optional label. Both size hints
 * and the painting build on trackSize() and the same gap, so the room asked for matches the room
 * painted. The checked state lives in QAbstractButton: setOn() writes it silently, while a click
 * goes through the base class and emits. Painting and resizing both refresh the tooltip that tells
 * a cut label whole.
 */
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QSignalBlocker>
#include <cmath>

#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal labelGap = 8;

}  // namespace

ZembDNSSwitch::ZembDNSSwitch(const QString& text, QColor accent, QWidget* parent, Size size)
    : QAbstractButton(parent), accent_(accent), size_(size) {
    setText(text);
    setCheckable(true);
    setFont(ZembTextStyle::font(ZembTextStyle::callout));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (size == Size::compact)
        setFocusPolicy(Qt::TabFocus);  // a click in a list row leaves the focus where it was
}

void ZembDNSSwitch::setOn(bool on) {
    if (isChecked() == on)
        return;
    // Holds back toggled() while the value is written, so a state that comes from the model is not
    // reported back as a user's change.
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

QSize ZembDNSSwitch::minimumSizeHint() const {
    const QSize whole = sizeHint();
    if (text().isEmpty())
        return whole;
    const QFontMetricsF metrics(font());
    // Room for the track, the gap, three characters and an ellipsis. The std::min below keeps a
    // label of one or two letters from a minimum wider than its own sizeHint().
    const qreal shortest = trackSize(size_).width() + labelGap + metrics.horizontalAdvance(text().left(3) + QChar(0x2026));
    return {std::min(whole.width(), static_cast<int>(std::ceil(shortest))), whole.height()};
}

QSize ZembDNSSwitch::sizeHint() const {
    const QSizeF track = trackSize(size_);
    if (text().isEmpty())
        return track.toSize();
    const QFontMetricsF metrics(font());
    // Rounded up, so that at the hinted width the label's rectangle is not a fraction narrower
    // than its text.
    return QSize(static_cast<int>(std::ceil(track.width() + labelGap + metrics.horizontalAdvance(text()))),
                 static_cast<int>(std::ceil(std::max(track.height(), metrics.height()))));
}

void ZembDNSSwitch::paintTrack(QPainter& painter, const QRectF& box, bool on, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? accent : ZembGlassTokens::surface3());
    painter.drawRoundedRect(box, radius, radius);
    // Two pixels of track stay free around the knob: a box of 32 by 18 gives a knob of 14, at x 2
    // when off and at 32 - 2 - 14 = 16 when on.
    const qreal knob = box.height() - 4;
    const qreal x = on ? box.right() - 2 - knob : box.left() + 2;
    painter.setBrush(on ? QColor(Qt::white) : ZembGlassTokens::textSecondary());
    painter.drawEllipse(QRectF(x, box.top() + 2, knob, knob));
    painter.restore();
}

void ZembDNSSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.78);
    // Laid out from the left, then turned round in a right-to-left window.
    const auto placed = [this](const QRectF& box) {
        // Mirrored within the widget: at a width of 100, a track from 0 to 32 lands at 68 to 100.
        return layoutDirection() == Qt::RightToLeft ? QRectF(width() - box.right(), box.y(), box.width(), box.height())
                                                    : box;
    };
    const QSizeF size = trackSize(size_);
    const QRectF track = placed(QRectF(0, (height() - size.height()) / 2, size.width(), size.height()));
    paintTrack(painter, track, isChecked(), accent_);
    if (hasFocus())
        ZembFocusRing::draw(painter, track, size.height() / 2.0, ZembFocusRing::colour(*this));
    zembTellWholeTextWhenCut(*this, text());  // after any change of text or width
    if (text().isEmpty())
        return;
    const QRectF label = placed(QRectF(size.width() + labelGap, 0, width() - size.width() - labelGap, height()));
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.drawText(label, Qt::AlignLeading | Qt::AlignVCenter,
                     width() < sizeHint().width() ? QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width())
                                                  : text());
}

void ZembDNSSwitch::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    zembTellWholeTextWhenCut(*this, text());  // also where no paint comes, out of sight
}
