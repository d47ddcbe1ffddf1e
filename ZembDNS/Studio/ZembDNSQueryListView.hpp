#pragma once

#include <QListView>

// The list of the live query stream. Its rows change many times a second, so a change
// repaints only the rows that show it (a plain list view repaints all of itself for any
// change of more than one row).
class ZembDNSQueryListView final : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    // The part of the viewport that shows rows first..last; empty when none shows.
    QRect shownArea(int first, int last) const;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};
