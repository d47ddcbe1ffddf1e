/*
 * Paints a filled rounded shape with an optional inner outline and, on top, a focus ring for
 * another widget. setFocusRingFor() installs the plate as an event filter on that field, so focus
 * changes there repaint the plate. Whether the ring is drawn is read from the field at paint time,
 * not stored.
 */
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"

ZembDNSRoundedPlate::ZembDNSRoundedPlate(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

ZembDNSRoundedPlate::ZembDNSRoundedPlate(const QColor& fill, qreal radius, QWidget* parent)
    : ZembDNSRoundedPlate(radius, parent) {
    fill_ = fill;
}

void ZembDNSRoundedPlate::setLook(const QColor& fill, const QColor& border) {
    if (fill_ == fill && border_ == border)
        return;
    fill_ = fill;
    border_ = border;
    update();
}

void ZembDNSRoundedPlate::setFocusRingFor(QWidget* field) {
    // The old field lets go of the filter first, so its focus no longer repaints this plate; a
    // null field just removes the ring.
    if (ringField_)
        ringField_->removeEventFilter(this);
    ringField_ = field;
    if (field)
        field->installEventFilter(this);
    update();
}

bool ZembDNSRoundedPlate::drawsFocusRing() const { return ringField_ && ringField_->hasFocus(); }

bool ZembDNSRoundedPlate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ringField_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The plate only watches: returning false lets the field handle its own focus event.
    return false;
}

void ZembDNSRoundedPlate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The radius is held to half the height: at height 20, both a radius of 14 and the capsule
    // value of -1 give 10.
    const qreal radius = radius_ < 0 ? box.height() / 2 : std::min(radius_, box.height() / 2);
    painter.fillPath(ZembGlassShape::roundedRect(box, radius), fill_);
    if (border_.isValid()) {
        // Inside the edge: the outline is inset by half its width.
        painter.setPen(QPen(border_, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawPath(ZembGlassShape::roundedRect(inner, std::max<qreal>(0, radius - 0.5)));
    }
    if (drawsFocusRing())
        ZembFocusRing::draw(painter, box, radius, ZembFocusRing::colour(*this));
}
