#pragma once

#include <QListView>

// The list of the live query stream. Its rows change many times a second, so a change
// repaints only the rows that show it (a plain list view repaints all of itself for any
// change of more than one row). It takes focus from the keyboard only (a click on a row's
// button leaves focus where it was); the arrows then move the current row, and B, A and
// Return ask for its Block, Allow and Inspect.
class ZembDNSQueryListView final : public QListView {
    Q_OBJECT

public:
    enum class RowKey { block, allow, inspect };

    explicit ZembDNSQueryListView(QWidget* parent = nullptr);

    // The part of the viewport that shows rows first..last; empty when none shows.
    QRect shownArea(int first, int last) const;

signals:
    void rowKeyPressed(ZembDNSQueryListView::RowKey key, int row);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void keyPressEvent(QKeyEvent* event) override;
};
