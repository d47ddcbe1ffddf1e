/*
 * Draws custom rule rows by hand and turns a click on the remove mark into removeClicked. Painting
 * and hit testing both take their rectangles from layout(), built on the same rowHeight, so the
 * area that reacts is the area that is drawn.
 */
#include "ZembDNS/Tabs/Rules/CustomRuleRowDelegate.hpp"

#include <QMouseEvent>
#include <QPainter>

#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembIsolatedText.hpp"

namespace {

QFont lineFont() {
    return zembDNSMonospacedFont(11.5);
}

}  // namespace

// For a row at 0,0 of 300 by 24, inner runs from x 8 to 291 and y 4 to 19. The mark then starts at
// x 278, y 4, and the line is 262 wide, ending 8 pixels before it. The + 1 is needed because
// QRect::right() is left + width - 1. In a very narrow row the line's width stops at 0 instead of
// going negative.
CustomRuleRowDelegate::Layout CustomRuleRowDelegate::layout(const QRect& rect) {
    const QRect inner = rect.adjusted(8, 4, -8, -4);
    constexpr int mark = 14;
    Layout parts;
    parts.remove = QRect(inner.right() - mark + 1, inner.center().y() - mark / 2, mark, mark);
    parts.line = QRect(inner.left(), inner.top(), std::max(0, parts.remove.left() - 8 - inner.left()), inner.height());
    return parts;
}

void CustomRuleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The item is rowHeight + rowGap high, as sizeHint asks; painting only the top rowHeight
    // leaves the gap empty below each row.
    const QRect rect(option.rect.topLeft(), QSize(option.rect.width(), rowHeight));
    const Layout parts = layout(rect);
    const QString line = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ZembGlassTokens::surface1());
    painter->drawRoundedRect(QRectF(rect), 6, 6);
    painter->setFont(lineFont());
    painter->setPen(ZembGlassTokens::textPrimary());
    // A rule reads left to right in every language: `||tracker.example^`, never reversed.
    painter->drawText(parts.line, Qt::AlignLeft | Qt::AlignVCenter, zembIsolated(line));
    ZembSymbols::draw(*painter, "xmark.circle.fill", QRectF(parts.remove), ZembGlassTokens::textMuted());
    painter->restore();
}

QSize CustomRuleRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowHeight + rowGap};
}

bool CustomRuleRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    // Acts on release only, so one click emits once. Returning false leaves other events to the
    // view.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Layout parts = layout(QRect(option.rect.topLeft(), QSize(option.rect.width(), rowHeight)));
    if (!parts.remove.contains(mouse->position().toPoint()))
        return false;
    emit removeClicked(index.row());
    return true;
}
