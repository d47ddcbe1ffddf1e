#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include <vector>

// One row of a Rules list: a custom list's line, or a rewrite's pattern and target.
struct RulesRow {
    QString key;        // the rewrite's id, or the line itself
    QString primary;    // line or pattern
    QString secondary;  // target, or empty
    bool enabled = true;
    bool operator==(const RulesRow&) const = default;
};

// The rows of a Rules list. A new set of rows that equals the shown one changes nothing;
// one of the same length only repaints.
class RulesRowModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<RulesRow>& rows() const { return rows_; }
    void setRows(std::vector<RulesRow> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<RulesRow> rows_;
};

// A list of uniform rows drawn by a delegate, without scroll bars, as tall as all its rows:
// the tab scrolls, and every line shows. A list given a most number of shown rows and
// holding more is that many rows tall and scrolls itself, with its own scroll bar, so that
// a list of 80,000 lines leaves the tab a page, not millions of pixels.
class RulesRowListView final : public QListView {
    Q_OBJECT

public:
    // `rowHeight` is the drawn row; `gap` the space below every row but the last.
    RulesRowListView(RulesRowModel* model, int rowHeight, int gap, QWidget* parent = nullptr);

    int rowHeight() const { return rowHeight_; }
    int gap() const { return gap_; }
    // 0 (the default): every row shows.
    void setMostShownRows(int rows);
    // Holds more rows than it shows: the list scrolls, not the tab.
    bool scrollsItself() const;
    // Where row `row` is drawn (without the gap below it), in viewport coordinates.
    QRect rowRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The tab scrolls, never a list that shows every row.
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitRows();

    int rowHeight_;
    int gap_;
    int mostShownRows_ = 0;
};
