#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <limits>
#include <vector>

// Lays its items out left to right at their ideal sizes, wrapping into top-aligned rows.
// `spacing` is the gap between neighbours in a row, `lineSpacing` the gap between rows.
// The first item of a row never wraps, so an item wider than the row stays alone on it.
class ZembFlowLayout : public QLayout {
public:
    explicit ZembFlowLayout(qreal spacing = 8, qreal lineSpacing = 8, QWidget* parent = nullptr);
    ~ZembFlowLayout() override;

    qreal flowSpacing() const { return spacing_; }
    void setFlowSpacing(qreal spacing);
    qreal lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(qreal lineSpacing);

    // The size the items need in a width (infinity: an open width). With a finite width the
    // result is that width; with an open one the widest row.
    static QSizeF measure(const std::vector<QSizeF>& sizes, qreal width, qreal spacing, qreal lineSpacing);
    // The top-left corner of each item placed in `bounds`. A row may overhang the bounds
    // by half a point before an item wraps, so rounding never wraps a measured row.
    static std::vector<QPointF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds, qreal spacing,
                                      qreal lineSpacing);
    static constexpr qreal openWidth = std::numeric_limits<qreal>::infinity();

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;

    QList<QLayoutItem*> items_;
    qreal spacing_;
    qreal lineSpacing_;
};
