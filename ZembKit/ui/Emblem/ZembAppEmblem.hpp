#pragma once

#include <QWidget>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"

class QPainter;

// Shows a product's emblem in a `size` × `size` square: the cached image at twice the
// point size, scaled smoothly; as a template it is drawn in the text colour instead.
class ZembAppEmblem : public QWidget {
    Q_OBJECT

public:
    ZembAppEmblem(ZembAppIdentity app, qreal size, bool asTemplate = false, QWidget* parent = nullptr);

    ZembAppIdentity app() const { return app_; }
    qreal emblemSize() const { return size_; }
    bool asTemplate() const { return asTemplate_; }

    QSize sizeHint() const override;
    // Draws the emblem centred in `box` (the brand mark uses this too).
    static void paint(QPainter& painter, const QRectF& box, ZembAppIdentity app, qreal size, bool asTemplate,
                      const QColor& templateColour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembAppIdentity app_;
    qreal size_;
    bool asTemplate_;
};
