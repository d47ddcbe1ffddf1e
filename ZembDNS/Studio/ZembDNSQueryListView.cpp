/*
 * Narrows model changes to the visible rows before repainting, and turns unmodified keys on the
 * current row into a signal, leaving the other keys to QListView.
 */
#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"

#include <QKeyEvent>

#include <algorithm>

ZembDNSQueryListView::ZembDNSQueryListView(QWidget* parent) : QListView(parent) {
    setFocusPolicy(Qt::TabFocus);
}

QRect ZembDNSQueryListView::shownArea(int first, int last) const {
    if (!model())
        return {};
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    if (!firstShown.isValid())
        return {};
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    first = std::max(first, firstShown.row());
    // No index at the bottom edge means the rows end above it, so the model's last row bounds the
    // range: with 3 rows, a change of 0..9 stops at 2. A range wholly out of view leaves first >
    // last and an empty area.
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

void ZembDNSQueryListView::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, which would fail the NoModifier test below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = currentIndex();
    // Auto-repeats are excluded so that a held key emits once.
    if (modifiers == Qt::NoModifier && current.isValid() && !event->isAutoRepeat()) {
        switch (event->key()) {
            case Qt::Key_B: emit rowKeyPressed(RowKey::block, current.row()); return;
            case Qt::Key_A: emit rowKeyPressed(RowKey::allow, current.row()); return;
            case Qt::Key_Return:
            case Qt::Key_Enter: emit rowKeyPressed(RowKey::inspect, current.row()); return;
            default: break;
        }
    }
    QListView::keyPressEvent(event);
}
