#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"

#include <algorithm>

void ZembDNSQueryListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>&) {
    if (!model() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    if (!firstShown.isValid())
        return;
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    const int first = std::max(topLeft.row(), firstShown.row());
    const int last = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : model()->rowCount() - 1);
    QRect dirty;
    for (int row = first; row <= last; ++row)
        dirty |= visualRect(model()->index(row, 0));
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}
