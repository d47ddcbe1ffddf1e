#pragma once

#include <QColor>
#include <QWidget>

// A continuous rounded rectangle (or a capsule) behind its children: filled, and outlined
// inside with a 1-point line when a border colour is given. Rows, blocks, badges and dots
// of the tabs stand on it.
class ZembDNSRoundedPlate : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal capsule = -1;  // a radius of half the height

    explicit ZembDNSRoundedPlate(qreal radius, QWidget* parent = nullptr);
    ZembDNSRoundedPlate(const QColor& fill, qreal radius, QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }
    // Invalid: no outline.
    const QColor& border() const { return border_; }
    void setLook(const QColor& fill, const QColor& border = QColor());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor border_;
};
