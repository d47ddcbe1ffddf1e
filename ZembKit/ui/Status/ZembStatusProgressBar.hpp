#pragma once

#include <QColor>
#include <QWidget>

// A capsule track with a capsule fill from the leading edge, shaded by a linear gradient
// from `leading` to `trailing`. How wide the fill is, is the owner's rule (fillWidth).
class ZembStatusProgressBar : public QWidget {
    Q_OBJECT

public:
    struct Look {
        int height;
        QColor track;
        QColor leading;
        QColor trailing;
        qreal minimumFill;   // the narrowest fill for a fraction above 0
        bool heldToTrack;    // the fraction is held within 0...1
    };

    ZembStatusProgressBar(double fraction, Look look, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    const Look& look() const { return look_; }
    // Redraw only on a change; a new height also asks for a new layout.
    void setFraction(double fraction);
    void setLook(const Look& look);
    // The fill's width in a track `trackWidth` wide: none for a fraction that is not above 0
    // (or not a number), else the fraction of the track but at least minimumFill; beyond the
    // track only when not held to it, and never wider than 10,000 tracks.
    static qreal fillWidth(double fraction, qreal trackWidth, qreal minimumFill, bool heldToTrack);
    qreal fillWidth() const { return fillWidth(fraction_, width(), look_.minimumFill, look_.heldToTrack); }

    QSize sizeHint() const override { return {look_.height, look_.height}; }
    QSize minimumSizeHint() const override { return {0, look_.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    Look look_;
};
