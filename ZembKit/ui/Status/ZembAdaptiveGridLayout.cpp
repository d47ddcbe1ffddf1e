/*
 * Lays items out in equal columns whose number follows from the width. Measuring and placing share
 * one routine, arrange(), so the height reported for a width matches the rows later placed at that
 * width. The layout owns its items from addItem() until takeAt() hands them back.
 */
#include "ZembKit/ui/Status/ZembAdaptiveGridLayout.hpp"

#include <QWidget>
#include <algorithm>

ZembAdaptiveGridLayout::ZembAdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing,
                                               QWidget* parent)
    : QLayout(parent), minimum_(minimumColumnWidth), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

ZembAdaptiveGridLayout::~ZembAdaptiveGridLayout() {
    // takeAt(0) returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int ZembAdaptiveGridLayout::columns(int width, int minimum, int spacing) {
    // Adding one spacing to the width makes up for the last column having none after it. With
    // minimum 200 and spacing 20, a width of 640 gives 660 / 220 = 3 columns and 639 gives 2. The
    // wider type keeps the sums from overflowing, and the step of at least 1 prevents a division
    // by zero.
    const long long room = static_cast<long long>(width) + spacing;
    const long long step = std::max(1LL, static_cast<long long>(minimum) + spacing);
    return static_cast<int>(std::max(1LL, room / step));
}

void ZembAdaptiveGridLayout::addItem(QLayoutItem* item) { items_.append(item); }
// An index out of range yields null, which Qt relies on to end its walk over a layout.
QLayoutItem* ZembAdaptiveGridLayout::itemAt(int index) const { return items_.value(index); }
QLayoutItem* ZembAdaptiveGridLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
int ZembAdaptiveGridLayout::count() const { return static_cast<int>(items_.size()); }

int ZembAdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    const int perRow = columnCount(rect.width());
    // Integer division leaves any remainder unused at the right: 701 wide with 3 columns and
    // spacing 20 gives cells of 220 and one spare pixel.
    const int cellWidth = std::max(0, (rect.width() - (perRow - 1) * columnSpacing_) / perRow);
    int top = rect.top();
    for (int first = 0; first < items_.size(); first += perRow) {
        const int last = std::min<int>(first + perRow, static_cast<int>(items_.size()));
        int rowHeight = 0;
        for (int index = first; index < last; ++index) {
            QLayoutItem* item = items_[index];
            const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
        }
        if (apply) {
            for (int index = first; index < last; ++index) {
                const int column = index - first;
                items_[index]->setGeometry(
                    QRect(rect.left() + column * (cellWidth + columnSpacing_), top, cellWidth, rowHeight));
            }
        }
        // Spacing goes between rows only, so rows of 60 and 30 with a spacing of 10 use 100;
        // without items the height is 0.
        top += rowHeight + (last < items_.size() ? rowSpacing_ : 0);
    }
    return top - rect.top();
}

int ZembAdaptiveGridLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width - margins.left() - margins.right(), 0), false) + margins.top() +
           margins.bottom();
}

QSize ZembAdaptiveGridLayout::sizeHint() const {
    // One column at its minimum: the narrowest the grid is meant to be.
    return {minimum_, heightForWidth(minimum_)};
}

// The height follows the width (heightForWidth); a minimum taken at the narrowest width
// would hold every host at the tallest form.
QSize ZembAdaptiveGridLayout::minimumSize() const { return {0, 0}; }

void ZembAdaptiveGridLayout::setGeometry(const QRect& rect) {
    // Must come first: contentsRect() is derived from the rectangle stored here.
    QLayout::setGeometry(rect);
    arrange(contentsRect(), true);
}
