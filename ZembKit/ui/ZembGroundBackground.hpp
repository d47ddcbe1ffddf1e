#pragma once

#include <QWidget>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"

// The full-window ground of a product: its palette's three stops from the top-leading to
// the bottom-trailing corner, with a faint white glow round the top-leading corner. Put
// the window's content inside it.
class ZembGroundBackground : public QWidget {
    Q_OBJECT

public:
    explicit ZembGroundBackground(ZembProductPalette palette, QWidget* parent = nullptr);

    ZembProductPalette palette() const { return palette_; }
    // Paints the ground into any rectangle (the gallery, snapshots).
    static void paint(QPainter& painter, const QRectF& rect, ZembProductPalette palette,
                      Qt::LayoutDirection direction = Qt::LeftToRight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembProductPalette palette_;
};
