/*
 * Builds each shield as a vector path on a 20 by 20 grid and subtracts the mark, so the background
 * shows through it. path() picks the shape by name and fits it to the box; draw() fills the result
 * in one colour.
 */
#include "ZembDNS/App/ZembDNSShieldSymbol.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>

namespace ZembDNSShieldSymbol {

namespace {

// On a 20 × 20 grid: a shield with a flat top and a pointed foot.
QPainterPath shield() {
    QPainterPath body;
    body.moveTo(10, 1.2);
    body.cubicTo(12.6, 2.8, 15.2, 3.4, 17.6, 3.4);
    body.lineTo(17.6, 9.4);
    body.cubicTo(17.6, 14.0, 14.4, 17.2, 10, 18.8);
    body.cubicTo(5.6, 17.2, 2.4, 14.0, 2.4, 9.4);
    body.lineTo(2.4, 3.4);
    body.cubicTo(4.8, 3.4, 7.4, 2.8, 10, 1.2);
    body.closeSubpath();
    return body;
}

// Turns a line into the outline of its stroke, because subtracting and uniting work on areas and a
// bare line has none.
QPainterPath stroked(const QPainterPath& path, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(path);
}

QPainterPath lockShield() {
    QPainterPath lock;
    lock.addRoundedRect(QRectF(7.0, 9.0, 6.0, 4.8), 0.8, 0.8);
    QPainterPath shackle;
    shackle.moveTo(8.2, 9.2);
    shackle.lineTo(8.2, 7.6);
    // Qt counts angles counter-clockwise, so from 180 a sweep of -180 goes over the top, from
    // (8.2, 7.6) to (11.8, 7.6). The legs end at 9.2, just inside the lock body that starts at
    // 9.0, which leaves no slit between them.
    shackle.arcTo(QRectF(8.2, 5.8, 3.6, 3.6), 180, -180);
    shackle.lineTo(11.8, 9.2);
    return shield().subtracted(lock.united(stroked(shackle, 1.2)));
}

QPainterPath slashedShield() {
    QPainterPath slash;
    slash.moveTo(2.0, 2.0);
    slash.lineTo(18.0, 18.0);
    QPainterPath gap = stroked(slash, 3.4);
    // The wide gap is cut before the thin slash is added, leaving (3.4 - 1.6) / 2 = 0.9 units
    // clear on either side of it.
    return shield().subtracted(gap).united(stroked(slash, 1.6));
}

QPainterPath exclamationShield() {
    QPainterPath bar;
    bar.addRoundedRect(QRectF(9.0, 5.2, 2.0, 6.8), 1.0, 1.0);
    QPainterPath dot;
    dot.addEllipse(QPointF(10, 14.3), 1.2, 1.2);
    return shield().subtracted(bar.united(dot));
}

}  // namespace

QPainterPath path(std::string_view name, const QRectF& box) {
    QPainterPath shape;
    if (name == "lock.shield.fill")
        shape = lockShield();
    else if (name == "shield.slash.fill")
        shape = slashedShield();
    else if (name == "exclamationmark.shield.fill")
        shape = exclamationShield();
    else
        return {};
    const qreal side = std::min(box.width(), box.height());
    QTransform transform;
    // Points are scaled first and then moved, the reverse of the call order. A box of 40 by 20 at
    // the origin gives side 20, scale 1 and a shift of (10, 0).
    transform.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    transform.scale(side / 20.0, side / 20.0);
    return transform.map(shape.simplified());
}

// An unknown name yields an empty path, so nothing is painted; the caller's painter state comes
// back unchanged.
void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(name, box), colour);
    painter.restore();
}

}  // namespace ZembDNSShieldSymbol
