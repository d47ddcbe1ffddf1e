/*
 * Draws one tab of the header by hand and works out how wide it must be. The setters store state
 * and ask for a repaint, a new layout or both, depending on whether the size hint can change.
 * sizeHint() measures the widest look the tab is to have room for, while paintEvent() measures
 * what is shown now and centres it in the widget. Both build on the same width helpers and gaps,
 * so a gap changed in one must be changed in the other.
 */
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembIsolatedText.hpp"

namespace {

// The symbol's side and its gap to the title.
constexpr int symbolSide = 12;
constexpr int symbolGap = 5;
// Before the symbol and after the title or badge.
constexpr int padding = 8;

}  // namespace

ZembDNSTabButton::ZembDNSTabButton(std::string symbol, QColor accent, QColor badgeColor, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), accent_(accent), badgeColor_(badgeColor) {
    setCursor(Qt::PointingHandCursor);
    // Fixed both ways, so a layout gives the tab exactly its sizeHint(); a change of width takes
    // effect only through updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ZembButtonKeys::activateOnReturn(*this);  // as Space does
}

void ZembDNSTabButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;  // a redraw per query must not relayout the header
    selected_ = selected;
    // No updateGeometry() here: the size hint uses the bolder title in both states.
    update();
}

void ZembDNSTabButton::setBadge(const QString& badge) {
    if (badge_ == badge)
        return;
    // Worked out before badge_ is overwritten, since it compares with the old badge. With room for
    // 30 pixels, going from 20 to 26 only repaints, while going to 36 asks for a new layout.
    const bool grows = badgeWidth(badge) > std::max(badgeWidth(badge_), badgeWidth(badgeRoom_));
    badge_ = badge;
    if (grows)
        updateGeometry();  // only past the room kept for it
    update();
}

QColor ZembDNSTabButton::textColor() const {
    return selected_ ? QColor(Qt::white) : ZembGlassTokens::textSecondary();
}

QColor ZembDNSTabButton::badgeTextColor() const {
    return selected_ ? QColor(Qt::white) : badgeColor_;
}

void ZembDNSTabButton::setShowsSymbol(bool shows) {
    if (showsSymbol_ == shows)
        return;
    showsSymbol_ = shows;
    updateGeometry();
    update();
}

int ZembDNSTabButton::symbolRoom() { return symbolSide + symbolGap; }

void ZembDNSTabButton::setBadgeRoom(const QString& widest) {
    badgeRoom_ = widest;
    updateGeometry();
}

// The selected title is bolder: the width is measured in the bolder face, so selecting a
// tab never moves the others.
QFont ZembDNSTabButton::titleFont(bool selected) const {
    return ZembTextStyle::systemFont(11.5, selected ? QFont::DemiBold : QFont::Medium);
}

QFont ZembDNSTabButton::badgeFont() const { return zembDNSMonospacedFont(9.5, QFont::Bold); }

int ZembDNSTabButton::badgeWidth(const QString& badge) const {
    // The 10 is the pill's padding, 5 at each end. An empty badge gives 0, which sizeHint() takes
    // as no badge and no gap.
    return badge.isEmpty() ? 0 : QFontMetrics(badgeFont()).horizontalAdvance(badge) + 10;
}

void ZembDNSTabButton::setTitleRoom(int room) {
    if (titleRoom_ == room)
        return;
    titleRoom_ = room;
    updateGeometry();
    update();
}

int ZembDNSTabButton::titleWidth() const { return QFontMetrics(titleFont(true)).horizontalAdvance(text()); }

// A room of 0 still counts as a limit; only a negative one lifts it.
bool ZembDNSTabButton::titleIsElided() const { return titleRoom_ >= 0 && titleWidth() > titleRoom_; }

QSize ZembDNSTabButton::sizeHint() const {
    const QFontMetrics metrics(titleFont(true));
    const int badge = std::max(badgeWidth(badge_), badgeWidth(badgeRoom_));
    const int title = titleRoom_ >= 0 ? std::min(titleRoom_, titleWidth()) : titleWidth();
    // With the symbol, a 60 pixel title and a 24 pixel badge the width is 8 + 17 + 60 + 5 + 24 + 8
    // = 122.
    return {padding + (showsSymbol_ ? symbolRoom() : 0) + title + (badge ? 5 + badge : 0) + padding,
            metrics.height() + 11};
}

void ZembDNSTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel so that the outline, one pixel wide and centred on the path, stays
    // inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    if (selected_) {
        painter.fillPath(shape, zembDNSFaded(accent_, 0.3));
        painter.setPen(QPen(zembDNSFaded(accent_, 0.75), 1));
        painter.drawPath(shape);
    }
    // The content is centred in the width kept for the widest title and badge.
    const QFont title = titleFont(selected_);
    // Whether to shorten is decided in the bolder face, but the cut is made in the face drawn, so
    // an unselected title that just fits stays whole.
    const QString shown = titleIsElided() ? QFontMetrics(title).elidedText(text(), Qt::ElideRight, titleRoom_) : text();
    const int titleWidth = QFontMetrics(title).horizontalAdvance(shown);
    const int symbol = showsSymbol_ ? symbolRoom() : 0;
    const int contentWidth = symbol + titleWidth + (badge_.isEmpty() ? 0 : 5 + badgeWidth(badge_));
    // Never less than the padding, so content wider than the widget runs over at the far end and
    // not at both.
    const int left = std::max(padding, (width() - contentWidth) / 2);
    // Laid out from the left, then turned round in a right-to-left window.
    const auto placed = [this](const QRectF& box) {
        // Mirrors the box about the widget's middle: at width 122, a box from 8 to 20 moves to 102
        // to 114, keeping its 8 pixel margin.
        return layoutDirection() == Qt::RightToLeft ? QRectF(width() - box.right(), box.y(), box.width(), box.height())
                                                    : box;
    };
    if (showsSymbol_)
        ZembSymbols::draw(painter, symbol_,
                          placed(QRectF(left, (height() - symbolSide) / 2.0, symbolSide, symbolSide)), textColor());
    const int titleLeft = left + symbol;
    painter.setFont(title);
    painter.setPen(textColor());
    painter.drawText(placed(QRectF(titleLeft, 0, titleWidth, height())), Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
    if (!badge_.isEmpty()) {
        const QRectF pill = placed(QRectF(titleLeft + titleWidth + 5, height() / 2.0 - 8, badgeWidth(badge_), 16));
        QPainterPath capsule;
        capsule.addRoundedRect(pill, 8, 8);
        painter.fillPath(capsule, selected_ ? zembDNSFaded(Qt::white, 0.2) : zembDNSFaded(badgeColor_, 0.18));
        painter.setFont(badgeFont());
        painter.setPen(badgeTextColor());
        painter.drawText(pill, Qt::AlignCenter, zembIsolated(badge_));
    }
    // Drawn last, so that the ring lies over the fill and the content.
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), 8, ZembFocusRing::colour(*this));
}
