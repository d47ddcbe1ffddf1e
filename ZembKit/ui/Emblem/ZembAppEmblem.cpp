/*
 * Shows an application's emblem as a fixed-size widget, with a static paint routine that other
 * painting code can call directly.
 */
#include "ZembKit/ui/Emblem/ZembAppEmblem.hpp"

#include <QPainter>
#include <cmath>

#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"

ZembAppEmblem::ZembAppEmblem(ZembAppIdentity app, qreal size, bool asTemplate, QWidget* parent)
    : QWidget(parent), app_(app), size_(size), asTemplate_(asTemplate) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZembAppEmblem::sizeHint() const {
    // Rounds up so a fractional size still fits: 16.5 gives a side of 17.
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

void ZembAppEmblem::paint(QPainter& painter, const QRectF& box, ZembAppIdentity app, qreal size, bool asTemplate,
                          const QColor& templateColour) {
    const auto emblem = ZembEmblemRenderer::image(app, size, 2, asTemplate);
    // QImage shares its pixels until written to, so tinting this copy leaves the renderer's image
    // unchanged.
    QImage image = emblem->image;
    if (asTemplate) {
        // A template keeps only its shape; the view's colour fills it.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&image);
        // Replaces the colour but scales it by the alpha already there, so transparent parts stay
        // transparent and soft edges stay soft.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(), image.size()), templateColour);
    }
    // Centres the emblem: a size of 24 in a box 40 wide from 0 starts at 20 - 12 = 8. The image is
    // scaled to this square whatever its pixel count.
    const QRectF target(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    // The painter belongs to the caller, so its render hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, QRectF(QPointF(), QSizeF(image.size())));
    painter.restore();
}

void ZembAppEmblem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Taking the palette's text colour makes a template follow the widget's enabled or disabled
    // state.
    paint(painter, QRectF(rect()), app_, size_, asTemplate_, palette().color(QPalette::WindowText));
}
