#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QSizeF>

class QPainter;

// The tabs' switch: a capsule track (the accent when on) with a round knob, and a label
// after it when it has a text (before it, right to left). It shows a state the view model keeps: setOn() emits
// nothing; a click flips it and emits clicked() and toggled(), and the owner stores the
// new value (the next redraw sets it back should the store refuse).
class ZembDNSSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    // Beside a label in a card, or in a list row.
    enum class Size { regular, compact };

    ZembDNSSwitch(const QString& text, QColor accent, QWidget* parent = nullptr, Size size = Size::regular);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);

    QSize sizeHint() const override;
    // A crowded row may squeeze the label down to a few characters: it then ends in an
    // ellipsis and the tooltip tells it whole.
    QSize minimumSizeHint() const override;

    static QSizeF trackSize(Size size) { return size == Size::regular ? QSizeF(32, 18) : QSizeF(30, 17); }
    // The track and knob in `box`, as the widget draws them; row delegates draw theirs so.
    static void paintTrack(QPainter& painter, const QRectF& box, bool on, const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor accent_;
    Size size_;
};
