#pragma once

#include <QStyledItemDelegate>

// Draws one custom list line (the line, cut at the row's end, then the remove mark) on
// surface1 in a rounded rectangle, without a widget per row.
class CustomRuleRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    struct Layout {
        QRect line, remove;
    };
    static constexpr int rowHeight = 24;
    static constexpr int rowGap = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    static Layout layout(const QRect& rect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void removeClicked(int row);
};
