#pragma once

#include <QPixmap>
#include <QWidget>

// A glass card: its content inset by `padding` on every side, over a rounded rectangle
// filled with surface1 and bordered inside with borderSubtle.
class ZembGlassCard : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content` (which may be null for an empty card).
    ZembGlassCard(qreal padding, qreal cornerRadius, QWidget* content, QWidget* parent = nullptr);

    qreal padding() const { return padding_; }
    qreal cornerRadius() const { return cornerRadius_; }
    QWidget* content() const { return content_; }
    // The card's picture, kept while the card covers at most `maxCachedShapePixels`
    // device pixels; null for a larger card, which is drawn directly.
    const QPixmap& cachedShape() const { return shape_; }

    static constexpr qreal maxCachedShapePixels = 2048.0 * 2048.0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal padding_;
    // The card's shape drawn once per size: a part of the card is repainted whenever a
    // value on it changes, and copying it costs far less than antialiasing it again.
    QPixmap shape_;
    qreal cornerRadius_;
    QWidget* content_;
};
