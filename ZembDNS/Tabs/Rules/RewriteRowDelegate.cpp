/*
 * Paints a rewrite rule as a list row and turns mouse releases on it into toggle and remove
 * signals. The switch, arrow, target badge and remove button are not widgets but drawings, placed
 * in rectangles that layout works out. Painting and hit testing both call layout with the same row
 * rectangle, texts and direction, so a click meets what is drawn; a change to one call has to be
 * made in the other as well.
 */
#include "ZembDNS/Tabs/Rules/RewriteRowDelegate.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSForwardArrow.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembIsolatedText.hpp"

namespace {

// Shared by layout, which measures with these fonts, and paint, which draws with them; if the two
// differed, texts would no longer fit their rectangles.
QFont patternFont() {
    return zembDNSMonospacedFont(12, QFont::DemiBold);
}
QFont targetFont() {
    return zembDNSMonospacedFont(12, QFont::Bold);
}

// Gives null for an invalid index, a row out of range or a model of another type, such as a proxy
// put in between. The pointer leads into the model's rows, so it is for immediate use only.
const RulesRow* rowOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const RulesRowModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= static_cast<int>(model->rows().size()))
        return nullptr;
    return &model->rows()[static_cast<std::size_t>(index.row())];
}

}  // namespace

RewriteRowDelegate::RewriteRowDelegate(QColor accent, QColor rewritePurple, QObject* parent)
    : QStyledItemDelegate(parent), accent_(accent), rewritePurple_(rewritePurple) {}

// Places everything as for a left-to-right window and mirrors the finished rectangles in one go at
// the end.
RewriteRowDelegate::Layout RewriteRowDelegate::layout(const QRect& rect, const QString& pattern,
                                                      const QString& target, Qt::LayoutDirection direction) {
    constexpr int spacing = 10;
    const QRect inner = rect.adjusted(10, 6, -10, -6);
    const int middle = inner.center().y();
    Layout parts;
    const QSize toggle = ZembDNSSwitch::trackSize(ZembDNSSwitch::Size::compact).toSize();
    parts.toggle = QRect(QPoint(inner.left(), middle - toggle.height() / 2), toggle);
    // QRect::right() is the last pixel inside, hence the + 1 here and below. In a row from 0 to
    // 399, inner ends at 389 and the button covers 360 to 389.
    parts.remove = QRect(inner.right() - 30 + 1, middle - 11, 30, 22);
    const QFontMetrics patternMetrics(patternFont());
    const QFontMetrics targetMetrics(targetFont());
    const int arrowWidth = patternMetrics.horizontalAdvance(ZembDNSForwardArrow::glyph(direction));
    // The text is centred in the badge, so the 14 leaves 7 pixels on either side.
    const int targetWidth = targetMetrics.horizontalAdvance(target) + 14;
    const int textLeft = parts.toggle.right() + 1 + spacing;
    // The pattern gives way first: the target and the button keep their size.
    const int patternRoom = parts.remove.left() - spacing - targetWidth - spacing - arrowWidth - spacing - textLeft;
    // A pixel of slack: the advance is rounded, and an exact fit would be cut.
    const int patternWidth = std::max(0, std::min(patternMetrics.horizontalAdvance(pattern) + 1, patternRoom));
    // With 200 pixels of room, a pattern of 120 gets 121, while one of 300 gets 200 and is elided
    // in paint. Negative room gives a width of 0.
    parts.pattern = QRect(textLeft, inner.top(), patternWidth, inner.height());
    parts.arrow = QRect(parts.pattern.right() + 1 + spacing, inner.top(), arrowWidth, inner.height());
    const int badgeHeight = targetMetrics.height() + 4;
    parts.target = QRect(parts.arrow.right() + 1 + spacing, middle - badgeHeight / 2, targetWidth, badgeHeight);
    // Left-to-right rectangles come back unchanged. In a right-to-left row from 0 to 399, the
    // button at 360 to 389 moves to 10 to 39.
    for (QRect* part : {&parts.toggle, &parts.pattern, &parts.arrow, &parts.target, &parts.remove})
        *part = QStyle::visualRect(direction, rect, *part);
    return parts;
}

void RewriteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const RulesRow* row = rowOf(index);
    if (!row)
        return;
    // The item's height includes the gap from sizeHint; cutting it to rowHeight leaves that gap
    // unpainted between rows.
    const QRect rect(option.rect.topLeft(), QSize(option.rect.width(), rowHeight));
    const Layout parts = layout(rect, row->primary, row->secondary, option.direction);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ZembGlassTokens::surface1());
    painter->drawRoundedRect(QRectF(rect), 8, 8);

    ZembDNSSwitch::paintTrack(*painter, QRectF(parts.toggle), row->enabled, accent_);

    painter->setFont(patternFont());
    painter->setPen(row->enabled ? ZembGlassTokens::textPrimary() : ZembGlassTokens::textMuted());
    const QFontMetrics metrics(patternFont());
    // Pattern and target read left to right in every language: `*.dev.local`, never reversed.
    painter->drawText(parts.pattern, Qt::AlignLeft | Qt::AlignVCenter,
                      zembIsolated(metrics.elidedText(row->primary, Qt::ElideRight, parts.pattern.width())));
    painter->setPen(ZembGlassTokens::textMuted());
    painter->drawText(parts.arrow, Qt::AlignCenter, ZembDNSForwardArrow::glyph(option.direction));

    painter->setPen(Qt::NoPen);
    painter->setBrush(zembDNSFaded(rewritePurple_, 0.16));
    painter->drawRoundedRect(QRectF(parts.target), 5, 5);
    painter->setFont(targetFont());
    painter->setPen(rewritePurple_);
    painter->drawText(parts.target, Qt::AlignCenter, zembIsolated(row->secondary));

    // The remove button in the glass button's resting look.
    painter->setPen(QPen(ZembGlassTokens::borderSubtle(), 1));
    painter->setBrush(ZembGlassTokens::surface2());
    // Half a pixel in on each side, so that the one-pixel outline falls on whole pixels.
    painter->drawRoundedRect(QRectF(parts.remove).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    ZembSymbols::draw(*painter, "trash", QRectF(parts.remove.center().x() - 7, parts.remove.center().y() - 7, 14, 14),
                      ZembGlassTokens::textPrimary());
    painter->restore();
}

QSize RewriteRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowHeight + rowGap};
}

bool RewriteRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const RulesRow* row = rowOf(index);
    if (mouse->button() != Qt::LeftButton || !row)
        return false;
    // Built exactly as in paint, so the gap below a row belongs to neither control.
    const Layout parts = layout(QRect(option.rect.topLeft(), QSize(option.rect.width(), rowHeight)), row->primary,
                                row->secondary, option.direction);
    const QPoint at = mouse->position().toPoint();
    if (parts.toggle.contains(at)) {
        // The row number is good only until the model changes.
        emit toggleClicked(index.row());
        return true;
    }
    if (parts.remove.contains(at)) {
        emit removeClicked(index.row());
        return true;
    }
    return false;
}
