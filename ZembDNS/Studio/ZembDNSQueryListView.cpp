#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"

#include <algorithm>

QRect ZembDNSQueryListView::shownArea(int first, int last) const {
    if (!model())
        return {};
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    if (!firstShown.isValid())
        return {};
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    first = std::max(first, firstShown.row());
    last = std::min(last, lastShown.isValid() ? lastShown.row() : model()->rowCount() - 1);
    QRect area;
    for (int row = first; row <= last; ++row)
        area |= visualRect(model()->index(row, 0));
    return area & viewport()->rect();
}

void ZembDNSQueryListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>&) {
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const QRect dirty = shownArea(topLeft.row(), bottomRight.row());
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}
