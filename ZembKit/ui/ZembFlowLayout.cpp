/*
 * Breaks a list of item sizes into rows and moves the items to their places. measure and place
 * walk the sizes in the same way, one returning the space taken and the other the corners, so a
 * change to the wrapping rule in one belongs in the other too. Size queries go through measure,
 * and setGeometry then runs place on the rectangle finally given. Sizes are asked of the items
 * afresh on every pass, and a changed gap or item list calls invalidate so that the layout is
 * worked out again.
 */
#include "ZembKit/ui/ZembFlowLayout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

ZembFlowLayout::ZembFlowLayout(qreal spacing, qreal lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

ZembFlowLayout::~ZembFlowLayout() {
    // The layout owns its items. takeAt(0) gives them up one by one and returns null once the list
    // is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ZembFlowLayout::setFlowSpacing(qreal spacing) {
    spacing_ = spacing;
    invalidate();
}

void ZembFlowLayout::setLineSpacing(qreal lineSpacing) {
    lineSpacing_ = lineSpacing;
    invalidate();
}

QSizeF ZembFlowLayout::measure(const std::vector<QSizeF>& sizes, qreal width, qreal spacing, qreal lineSpacing) {
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF& size : sizes) {
        // With width 100, spacing 8 and items 40, 40 and 30 wide, x runs 0, 48, 96; 96 + 30 passes
        // 100, so the third item opens a second row. An infinite width never wraps.
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + lineSpacing;
            rowHeight = 0;
            x = 0;
        }
        // Taken before the spacing is added, so the gap after a row's last item doesn't count: 88
        // for the two items of 40, not 96.
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return QSizeF(std::isfinite(width) ? width : widest, y + rowHeight);
}

std::vector<QPointF> ZembFlowLayout::place(const std::vector<QSizeF>& sizes, const QRectF& bounds, qreal spacing,
                                           qreal lineSpacing) {
    std::vector<QPointF> origins;
    origins.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF& size : sizes) {
        // For bounds ending at 100, an item ending at 100.5 stays on the row and one ending at
        // 100.6 wraps.
        if (x > bounds.left() && x + size.width() > bounds.right() + 0.5) {
            y += rowHeight + lineSpacing;
            x = bounds.left();
            rowHeight = 0;
        }
        origins.emplace_back(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return origins;
}

void ZembFlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

// value() gives null for an index out of range, which is how callers walking the items find the
// end.
QLayoutItem* ZembFlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* ZembFlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int ZembFlowLayout::count() const { return static_cast<int>(items_.size()); }

std::vector<QSizeF> ZembFlowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(items_.size());
    // An empty item, such as one whose widget is hidden, keeps a 0 by 0 entry, so that sizes and
    // items_ share their indexes; setGeometry relies on this.
    for (QLayoutItem* item : items_)
        sizes.emplace_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int ZembFlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // A width smaller than the margins counts as 0 rather than going negative.
    const qreal inner = std::max(0, width - margins.left() - margins.right());
    const QSizeF size = measure(idealSizes(), inner, spacing_, lineSpacing_);
    return static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom();
}

QSize ZembFlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF size = measure(idealSizes(), openWidth, spacing_, lineSpacing_);
    return QSize(static_cast<int>(std::ceil(size.width())) + margins.left() + margins.right(),
                 static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom());
}

QSize ZembFlowLayout::minimumSize() const {
    // Widest and tallest are taken separately over the items. Rows added by wrapping aren't
    // counted here; their height comes from heightForWidth.
    QSize widest;
    for (QLayoutItem* item : items_)
        widest = widest.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return widest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ZembFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QSizeF> sizes = idealSizes();
    const QRectF bounds = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    const std::vector<QPointF> origins = place(sizes, bounds, spacing_, lineSpacing_);
    // Only the position follows from the bounds: an item wider than the row still gets its full
    // ideal size and overhangs.
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const QPointF origin = origins[index];
        items_[static_cast<int>(index)]->setGeometry(
            QRect(QPoint(static_cast<int>(std::lround(origin.x())), static_cast<int>(std::lround(origin.y()))),
                  sizes[index].toSize()));
    }
}
