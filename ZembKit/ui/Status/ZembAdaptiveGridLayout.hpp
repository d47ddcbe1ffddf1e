#pragma once

#include <QLayout>
#include <QList>

// A grid of equal columns, as many as fit the width at a minimum column width with a
// fixed spacing between them (at least one); items fill the rows in order, each stretched
// to its cell's width, each row as tall as its tallest item.
class ZembAdaptiveGridLayout : public QLayout {
public:
    ZembAdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
    ~ZembAdaptiveGridLayout() override;

    // The number of columns a width holds: floor((width + spacing) / (minimum + spacing)),
    // at least 1.
    static int columns(int width, int minimum, int spacing);

    int columnCount(int width) const { return columns(width, minimum_, columnSpacing_); }
    int minimumColumnWidth() const { return minimum_; }
    int columnSpacing() const { return columnSpacing_; }
    int rowSpacing() const { return rowSpacing_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (only measuring unless `apply`); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int minimum_;
    int columnSpacing_;
    int rowSpacing_;
};
