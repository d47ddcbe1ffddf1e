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
    // Draws the focus ring along the plate while `field` (a borderless editor on it) has
    // focus: the plate is the field's visible edge.
    void setFocusRingFor(QWidget* field);
    bool drawsFocusRing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor border_;
    QWidget* ringField_ = nullptr;
};
