#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Draws one local rewrite row (switch, pattern, arrow, target badge, remove button) on
// surface1 in a rounded rectangle, without a widget per row, in the list's direction: right
// to left the switch is at the right end and the arrow points left, as in the add row above.
// The pattern is muted while the rule is off; the target keeps its purple.
class RewriteRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    struct Layout {
        QRect toggle, pattern, arrow, target, remove;
    };
    static constexpr int rowHeight = 32;
    static constexpr int rowGap = 5;

    RewriteRowDelegate(QColor accent, QColor rewritePurple, QObject* parent = nullptr);

    // Where the pieces of a row with these texts sit when drawn at `rect` in `direction`.
    static Layout layout(const QRect& rect, const QString& pattern, const QString& target,
                         Qt::LayoutDirection direction = Qt::LeftToRight);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void toggleClicked(int row);
    void removeClicked(int row);

private:
    QColor accent_;
    QColor rewritePurple_;
};
