/*
 * Paints and measures a checkable button as a switch followed by its text. The base button handles
 * clicks and the checked state, while setOn() lets the owner push a state in without a signal
 * coming back. Size and painting share the same track and gap constants, so a change to one of
 * them moves both together.
 */
#include "ZembDNS/Tabs/Settings/SettingsSwitch.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QSignalBlocker>

#include <cmath>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

constexpr qreal trackWidth = 32;
constexpr qreal trackHeight = 18;
constexpr qreal labelGap = 8;

}  // namespace

SettingsSwitch::SettingsSwitch(const QString& text, QColor accent, QWidget* parent)
    : QAbstractButton(parent), accent_(accent) {
    setText(text);
    setCheckable(true);
    setFont(ZembTextStyle::font(ZembTextStyle::callout));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::setOn(bool on) {
    if (isChecked() == on)
        return;
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

// Rounds up so the text is not clipped: a label 100.4 wide gives 32 + 8 + 100.4 = 140.4, hence
// 141. The height never falls below the track's 18.
QSize SettingsSwitch::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(trackWidth + labelGap + metrics.horizontalAdvance(text()))),
                 static_cast<int>(std::ceil(std::max(trackHeight, metrics.height()))));
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.78);
    // Centres the track vertically: in a height of 24 it starts at (24 - 18) / 2 = 3.
    const QRectF track(0, (height() - trackHeight) / 2, trackWidth, trackHeight);
    paintZembDNSSwitch(painter, track, isChecked(), accent_);
    if (hasFocus())
        ZembFocusRing::draw(painter, track, trackHeight / 2.0, ZembFocusRing::colour(*this));
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.drawText(QRectF(trackWidth + labelGap, 0, width() - trackWidth - labelGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}
