#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

// The thin capsule that shows spend against a cap: 5 high, as wide as it is given, a
// surface2 track and a fill in the tint. Any ratio is taken: it is clamped to 0…1 when
// drawn, NaN draws no fill, and a fill above 0 is never narrower than 4.
class ZembCompactProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit ZembCompactProgressBar(double ratio = 0, const QColor& tint = QColor(), QWidget* parent = nullptr);

    double ratio() const { return ratio_; }
    QColor tint() const { return tint_; }
    void setRatio(double ratio);
    void setTint(const QColor& tint);

    // The fill at a width; empty when nothing is filled.
    static QRectF fillRect(double ratio, qreal width);
    QRectF fillRect() const { return fillRect(ratio_, width()); }

    static constexpr int barHeight = 5;
    static constexpr qreal minimumFill = 4;

    QSize sizeHint() const override { return {120, barHeight}; }
    QSize minimumSizeHint() const override { return {0, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double ratio_;
    QColor tint_;
};
