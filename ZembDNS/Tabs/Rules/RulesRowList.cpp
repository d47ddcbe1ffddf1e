/*
 * Holds the rows of a list and fits the list's height to them, so that the page around it does the
 * scrolling until a set number of rows is passed. setRows picks the lightest notice that will do:
 * none, dataChanged or a model reset. A reset, like inserted or removed rows, leads the view to
 * fitRows, which sets the scroll bar and the fixed height. The height, the bar and the wheel all
 * ask scrollsItself, so the three agree on who scrolls.
 */
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"

#include <QWheelEvent>

#include <algorithm>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

void RulesRowModel::setRows(std::vector<RulesRow> rows) {
    if (rows == rows_)
        return;
    // An equal count leaves the list's height right, so dataChanged is enough and no reset throws
    // the view's state away. Two empty lists have already returned as equal, so the last index
    // here is at least 0.
    if (rows.size() == rows_.size()) {
        rows_ = std::move(rows);
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int RulesRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RulesRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const RulesRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.primary;
        case Qt::ToolTipRole:
            return row.primary;  // the whole line, also when its row cuts it
        default:
            return {};
    }
}

RulesRowListView::RulesRowListView(RulesRowModel* model, int rowHeight, int gap, QWidget* parent)
    : QListView(parent), rowHeight_(rowHeight), gap_(gap) {
    setModel(model);
    // Rows of names and addresses, left to right in every language.
    ZembQtLayoutDirection::keepLeftToRight(*this);
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }") + zembDNSScrollBarStyle());
    viewport()->setAutoFillBackground(false);
    connect(model, &QAbstractItemModel::modelReset, this, &RulesRowListView::fitRows);
    connect(model, &QAbstractItemModel::rowsInserted, this, &RulesRowListView::fitRows);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RulesRowListView::fitRows);
    // The model may hold rows already, and the signals above tell only of later changes.
    fitRows();
}

QRect RulesRowListView::rowRect(int row) const {
    QRect rect = visualRect(model()->index(row, 0));
    // setHeight moves the bottom edge only, so the row's top stays where the view put it.
    rect.setHeight(rowHeight_);
    return rect;
}

void RulesRowListView::setMostShownRows(int rows) {
    // A negative number becomes 0, which means no limit.
    mostShownRows_ = std::max(rows, 0);
    fitRows();
}

bool RulesRowListView::scrollsItself() const {
    return mostShownRows_ > 0 && model()->rowCount() > mostShownRows_;
}

QSize RulesRowListView::sizeHint() const {
    const int rows = scrollsItself() ? mostShownRows_ : model()->rowCount();
    // The last row has no gap below it: 3 rows of 32 with a gap of 5 give 3 * 37 - 5 = 106. No
    // rows must give 0, since the formula would give -5.
    return {QListView::sizeHint().width(), rows == 0 ? 0 : rows * (rowHeight_ + gap_) - gap_};
}

void RulesRowListView::fitRows() {
    setVerticalScrollBarPolicy(scrollsItself() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void RulesRowListView::wheelEvent(QWheelEvent* event) {
    if (scrollsItself())
        return QListView::wheelEvent(event);
    // An ignored wheel event goes on to the parent widget, which lets the page scroll while the
    // pointer is over the list.
    event->ignore();
}
