#pragma once

#include <QFont>
#include <QRectF>
#include <QStringList>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAIModelRowLook.hpp"

// Draws the model browser's rows: each row a rounded card (radius 9) with its title line,
// summary and chips, 6 points from the next. No widget per row; the list asks the delegate
// for each row's height at the list's width.
class ZembAIModelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Where everything of one row goes, in the row's item rectangle.
    struct Geometry {
        QRectF frame;
        QRectF title;
        QString shownTitle;
        std::vector<QRectF> titleChips;
        QRectF vendor;
        QString shownVendor;
        std::optional<QRectF> checkmark;
        QRectF summary;
        QStringList summaryLines;
        std::vector<QRectF> chips;
        qreal height = 0;
    };

    // Half the gap between two rows, above and below each frame.
    static constexpr qreal rowGap = 3;

    explicit ZembAIModelRowDelegate(QObject* parent = nullptr);

    // The width rows are measured at: the list's viewport width.
    void setWidth(int width) { width_ = width; }
    int width() const { return width_; }

    // Lays the look out in an item rectangle of this width starting at the origin; with
    // `withLines` the summary's shown lines too (measuring needs only their number).
    Geometry layout(const ZembAIModelRowLook& look, qreal width, bool withLines = true) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintLook(QPainter& painter, const ZembAIModelRowLook& look, const QRectF& item) const;

private:
    QFont titleFont_;
    QFont vendorFont_;
    QFont summaryFont_;
    QFont chipFont_;
    int width_ = 400;
};
