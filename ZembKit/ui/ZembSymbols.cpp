#include "ZembKit/ui/ZembSymbols.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QPainterPath stroked(const QPainterPath& line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

// A warning triangle with softened corners and an exclamation mark cut through it.
QPainterPath warningTriangle() {
    QPainterPath triangle;
    triangle.moveTo(10, 2.6);
    triangle.lineTo(18.2, 16.9);
    triangle.lineTo(1.8, 16.9);
    triangle.closeSubpath();
    QPainterPath body = triangle.united(stroked(triangle, 2.4)).simplified();

    QPainterPath mark;
    mark.addRoundedRect(QRectF(8.95, 6.6, 2.1, 6.2), 1.05, 1.05);
    mark.addEllipse(QPointF(10, 15), 1.25, 1.25);
    return body.subtracted(mark);
}

// A filled disc with a tick cut through it.
QPainterPath checkDisc() {
    QPainterPath disc;
    disc.addEllipse(QPointF(10, 10), 9, 9);
    QPainterPath tick;
    tick.moveTo(5.9, 10.4);
    tick.lineTo(8.7, 13.2);
    tick.lineTo(14.2, 7.1);
    return disc.subtracted(stroked(tick, 2.1));
}

// A globe drawn in lines: the outline, one meridian, the equator and two parallels.
QPainterPath globe() {
    constexpr qreal line = 1.6;
    QPainterPath outline;
    outline.addEllipse(QPointF(10, 10), 8.2, 8.2);
    QPainterPath meridian;
    meridian.addEllipse(QPointF(10, 10), 3.6, 8.2);
    QPainterPath lines;
    lines.moveTo(1.8, 10);
    lines.lineTo(18.2, 10);
    lines.moveTo(3.4, 5.6);
    lines.lineTo(16.6, 5.6);
    lines.moveTo(3.4, 14.4);
    lines.lineTo(16.6, 14.4);
    lines.moveTo(10, 1.8);
    lines.lineTo(10, 18.2);
    QPainterPath drawn = stroked(outline, line).united(stroked(meridian, line));
    return drawn.united(stroked(lines, line)).simplified();
}

// A price tag with its hole punched through.
QPainterPath tag() {
    QPainterPath body;
    body.moveTo(2.5, 4.2);
    body.quadTo(2.5, 2.5, 4.2, 2.5);
    body.lineTo(9.6, 2.5);
    body.lineTo(17.8, 10.7);
    body.quadTo(18.6, 11.5, 17.8, 12.3);
    body.lineTo(12.3, 17.8);
    body.quadTo(11.5, 18.6, 10.7, 17.8);
    body.lineTo(2.5, 9.6);
    body.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(6.4, 6.4), 1.5, 1.5);
    return body.united(stroked(body, 1.2)).subtracted(hole);
}

// An open ring with an arrowhead at its end: refresh, or history when it turns back.
QPainterPath circularArrow(bool backwards) {
    QPainterPath arc;
    arc.arcMoveTo(QRectF(3.5, 3.5, 13, 13), 60);
    arc.arcTo(QRectF(3.5, 3.5, 13, 13), 60, 300);
    QPainterPath ring = stroked(arc, 1.9);
    QPainterPath head;
    head.moveTo(13.3, 0.9);
    head.lineTo(17.6, 5.6);
    head.lineTo(11.4, 7.0);
    head.closeSubpath();
    QPainterPath shape = ring.united(head);
    if (backwards)
        shape = QTransform(-1, 0, 0, 1, 20, 0).map(shape);
    return shape;
}

QPainterPath clockwiseArrow() { return circularArrow(false); }

// The history arrow round a clock's hands.
QPainterPath historyArrow() {
    QPainterPath hands;
    hands.moveTo(10, 6.5);
    hands.lineTo(10, 10.4);
    hands.lineTo(12.6, 12);
    return circularArrow(true).united(stroked(hands, 1.7));
}

// A page outline with a corner folded down.
QPainterPath pageOutline(const QRectF& page) {
    QPainterPath outline;
    outline.moveTo(page.left(), page.top());
    outline.lineTo(page.right() - 3.5, page.top());
    outline.lineTo(page.right(), page.top() + 3.5);
    outline.lineTo(page.right(), page.bottom());
    outline.lineTo(page.left(), page.bottom());
    outline.closeSubpath();
    return stroked(outline, 1.6);
}

// A page with text lines and a magnifying glass over its corner.
QPainterPath pageWithMagnifier() {
    QPainterPath lines;
    for (qreal y : {7.0, 10.0}) {
        lines.moveTo(5.5, y);
        lines.lineTo(10.5, y);
    }
    QPainterPath lens;
    lens.addEllipse(QPointF(13, 13), 3, 3);
    QPainterPath handle;
    handle.moveTo(15.3, 15.3);
    handle.lineTo(18, 18);
    QPainterPath glass = stroked(lens, 1.6).united(stroked(handle, 2.0));
    QPainterPath page = pageOutline(QRectF(3, 2, 12, 16)).united(stroked(lines, 1.4));
    QPainterPath clearing;
    clearing.addEllipse(QPointF(13, 13), 4.6, 4.6);
    return page.subtracted(clearing).united(glass);
}

// Two overlapping pages.
QPainterPath twoPages() {
    QPainterPath front = pageOutline(QRectF(7, 6, 10.5, 12.5));
    QPainterPath frontArea;
    frontArea.addRect(QRectF(6, 5, 12.5, 14.5));
    return pageOutline(QRectF(2.5, 1.5, 10.5, 12.5)).subtracted(frontArea).united(front);
}

// A filled folder with its tab.
QPainterPath folder() {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(1.5, 6, 17, 11), 2, 2);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(1.5, 3.5, 7.5, 5), 1.5, 1.5);
    return shape.united(tab).simplified();
}

// A bin with its lid and three ribs.
QPainterPath trash() {
    QPainterPath lid;
    lid.moveTo(3, 5);
    lid.lineTo(17, 5);
    lid.moveTo(7.5, 5);
    lid.lineTo(8.2, 2.8);
    lid.lineTo(11.8, 2.8);
    lid.lineTo(12.5, 5);
    QPainterPath bin;
    bin.moveTo(4.8, 5.5);
    bin.lineTo(5.8, 17.5);
    bin.lineTo(14.2, 17.5);
    bin.lineTo(15.2, 5.5);
    QPainterPath ribs;
    for (qreal x : {8.0, 10.0, 12.0}) {
        ribs.moveTo(x, 8.5);
        ribs.lineTo(x, 14.5);
    }
    return stroked(lid, 1.6).united(stroked(bin, 1.6)).united(stroked(ribs, 1.2));
}

// Two overlapping speech bubbles, the front one with an exclamation mark cut through it.
QPainterPath bubblesWithExclamation() {
    QPainterPath back;
    back.addRoundedRect(QRectF(7.5, 2.5, 11, 8.5), 3.5, 3.5);
    QPainterPath backTail;
    backTail.moveTo(15, 10);
    backTail.lineTo(17.5, 13);
    backTail.lineTo(12.5, 10);
    back = back.united(backTail);
    QPainterPath front;
    front.addRoundedRect(QRectF(1.5, 6, 12, 9.5), 3.8, 3.8);
    QPainterPath frontTail;
    frontTail.moveTo(4, 15);
    frontTail.lineTo(2.5, 18.5);
    frontTail.lineTo(8, 15);
    front = front.united(frontTail);
    QPainterPath mark;
    mark.addRoundedRect(QRectF(6.75, 7.6, 1.5, 4.3), 0.75, 0.75);
    mark.addEllipse(QPointF(7.5, 13.4), 0.95, 0.95);
    QPainterPath gap = stroked(front, 2.2);
    return back.subtracted(gap).united(front.subtracted(mark)).simplified();
}

// Two overlapping speech bubbles.
QPainterPath twoBubbles() {
    QPainterPath back;
    back.addRoundedRect(QRectF(7, 2.5, 11.5, 8.5), 3.5, 3.5);
    QPainterPath front;
    front.addRoundedRect(QRectF(1.5, 7, 12, 8.5), 3.5, 3.5);
    QPainterPath tail;
    tail.moveTo(4, 15);
    tail.lineTo(2.5, 18.5);
    tail.lineTo(8, 15);
    front = front.united(tail);
    return back.subtracted(stroked(front, 2.2)).united(front).simplified();
}

// A beetle: round body with a split down its back, head and legs.
QPainterPath ladybug() {
    QPainterPath body;
    body.addEllipse(QRectF(4, 5.5, 12, 13));
    QPainterPath head;
    head.addEllipse(QRectF(7, 2, 6, 5));
    QPainterPath legs;
    for (qreal y : {9.0, 12.5, 16.0}) {
        legs.moveTo(1.8, y - 1.2);
        legs.lineTo(5, y);
        legs.moveTo(18.2, y - 1.2);
        legs.lineTo(15, y);
    }
    QPainterPath split;
    split.moveTo(10, 6.5);
    split.lineTo(10, 18.5);
    QPainterPath shape = body.united(head).united(stroked(legs, 1.4));
    shape = shape.subtracted(stroked(split, 1.1));
    QPainterPath spots;
    spots.addEllipse(QPointF(7.3, 11), 1.2, 1.2);
    spots.addEllipse(QPointF(12.7, 11), 1.2, 1.2);
    spots.addEllipse(QPointF(7.8, 15), 1, 1);
    spots.addEllipse(QPointF(12.2, 15), 1, 1);
    return shape.subtracted(spots).simplified();
}

QPainterPath fourPointStar(QPointF centre, qreal radius) {
    QPainterPath star;
    const qreal waist = radius * 0.28;
    star.moveTo(centre.x(), centre.y() - radius);
    star.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    star.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    star.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    star.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    star.closeSubpath();
    return star;
}

// One large and two small four-pointed stars.
QPainterPath sparkles() {
    return fourPointStar({8.5, 11}, 7.5).united(fourPointStar({15.5, 4.5}, 3.5)).united(fourPointStar({16, 15.5}, 2.5));
}

// A bulb with its screw base.
QPainterPath lightbulb() {
    QPainterPath bulb;
    bulb.addEllipse(QRectF(4, 1.5, 12, 12));
    QPainterPath neck;
    neck.addRoundedRect(QRectF(7, 10, 6, 5), 1, 1);
    QPainterPath base;
    base.addRoundedRect(QRectF(7, 15.8, 6, 1.6), 0.8, 0.8);
    base.addRoundedRect(QRectF(8, 18, 4, 1.5), 0.75, 0.75);
    return bulb.united(neck).united(base).simplified();
}

// A filled disc with an x cut through it.
QPainterPath crossDisc() {
    QPainterPath disc;
    disc.addEllipse(QPointF(10, 10), 9, 9);
    QPainterPath cross;
    cross.moveTo(6.6, 6.6);
    cross.lineTo(13.4, 13.4);
    cross.moveTo(13.4, 6.6);
    cross.lineTo(6.6, 13.4);
    return disc.subtracted(stroked(cross, 2.1));
}

// A circle outline with a plus inside.
QPainterPath plusCircle() {
    QPainterPath ring;
    ring.addEllipse(QPointF(10, 10), 8.2, 8.2);
    QPainterPath plus;
    plus.moveTo(10, 5.8);
    plus.lineTo(10, 14.2);
    plus.moveTo(5.8, 10);
    plus.lineTo(14.2, 10);
    return stroked(ring, 1.6).united(stroked(plus, 1.7)).simplified();
}

// A clipboard outline with its clip and two lines of text.
QPainterPath clipboard() {
    QPainterPath board;
    board.addRoundedRect(QRectF(3.5, 3.5, 13, 15), 2.5, 2.5);
    QPainterPath outline = stroked(board, 1.6);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(6.8, 1.6, 6.4, 3.8), 1.4, 1.4);
    QPainterPath lines;
    lines.moveTo(7, 10);
    lines.lineTo(13, 10);
    lines.moveTo(7, 13.5);
    lines.lineTo(11.5, 13.5);
    return outline.united(clip).united(stroked(lines, 1.4)).simplified();
}

// A picture frame (hills and a sun) in front of a tilted second frame.
QPainterPath photoStack() {
    QPainterPath back;
    back.addRoundedRect(QRectF(5.5, 2, 12.5, 10), 2, 2);
    QTransform tilt;
    tilt.translate(11.75, 7);
    tilt.rotate(10);
    tilt.translate(-11.75, -7);
    back = tilt.map(back);
    QPainterPath front;
    front.addRoundedRect(QRectF(1.5, 6.5, 13, 11), 2, 2);
    QPainterPath picture;
    picture.moveTo(3.5, 15.5);
    picture.lineTo(7, 11.5);
    picture.lineTo(9.5, 14);
    picture.lineTo(11, 12.5);
    picture.lineTo(12.5, 15.5);
    picture.closeSubpath();
    picture.addEllipse(QPointF(11, 9.6), 1.2, 1.2);
    return back.subtracted(stroked(front, 2)).united(front.subtracted(picture)).simplified();
}

// A compass: a ring with a needle across it.
QPainterPath compass() {
    QPainterPath ring;
    ring.addEllipse(QPointF(10, 10), 8.3, 8.3);
    QPainterPath needle;
    needle.moveTo(14.5, 5.5);
    needle.lineTo(11.3, 11.3);
    needle.lineTo(5.5, 14.5);
    needle.lineTo(8.7, 8.7);
    needle.closeSubpath();
    return stroked(ring, 1.6).united(needle).simplified();
}

// A seal with a scalloped edge and a tick cut through it.
QPainterPath checkSeal() {
    QPainterPath seal;
    seal.addEllipse(QPointF(10, 10), 7.4, 7.4);
    for (int index = 0; index < 12; ++index) {
        const qreal angle = index * 30.0 * 3.14159265358979 / 180;
        QPainterPath bump;
        bump.addEllipse(QPointF(10 + 6.9 * std::cos(angle), 10 + 6.9 * std::sin(angle)), 2.2, 2.2);
        seal = seal.united(bump);
    }
    QPainterPath tick;
    tick.moveTo(6.3, 10.3);
    tick.lineTo(8.9, 12.9);
    tick.lineTo(13.8, 7.4);
    return seal.subtracted(stroked(tick, 2)).simplified();
}

// A key lying on its side: a round bow with a hole, the shaft and two teeth.
QPainterPath horizontalKey() {
    QPainterPath bow;
    bow.addEllipse(QPointF(6, 10), 4.6, 4.6);
    QPainterPath hole;
    hole.addEllipse(QPointF(4.6, 10), 1.5, 1.5);
    QPainterPath shaft;
    shaft.addRoundedRect(QRectF(9, 8.7, 9.5, 2.6), 1, 1);
    shaft.addRect(QRectF(14.2, 10.5, 1.8, 3.6));
    shaft.addRect(QRectF(16.7, 10.5, 1.8, 2.6));
    return bow.united(shaft).subtracted(hole).simplified();
}

// A QR code: three finder squares and a few modules.
QPainterPath qrCode() {
    QPainterPath code;
    for (const QPointF corner : {QPointF(2, 2), QPointF(12, 2), QPointF(2, 12)}) {
        QPainterPath finder;
        finder.addRect(QRectF(corner, QSizeF(6, 6)));
        QPainterPath inner;
        inner.addRect(QRectF(corner + QPointF(1.4, 1.4), QSizeF(3.2, 3.2)));
        QPainterPath eye;
        eye.addRect(QRectF(corner + QPointF(2.2, 2.2), QSizeF(1.6, 1.6)));
        code = code.united(finder.subtracted(inner)).united(eye);
    }
    for (const QPointF module : {QPointF(12, 12), QPointF(15, 12), QPointF(13.5, 14.5), QPointF(12, 16.5),
                                 QPointF(16.5, 16.5), QPointF(9.5, 2.5), QPointF(9.5, 9.5), QPointF(2.5, 9.5)})
        code.addRect(QRectF(module, QSizeF(2, 2)));
    return code.simplified();
}

// A filled octagon with a cross cut through it.
QPainterPath crossOctagon() {
    QPolygonF corners;
    for (int index = 0; index < 8; ++index) {
        const qreal angle = (22.5 + index * 45.0) * 3.14159265358979 / 180;
        corners << QPointF(10 + 8.6 * std::cos(angle), 10 + 8.6 * std::sin(angle));
    }
    QPainterPath octagon;
    octagon.addPolygon(corners);
    octagon.closeSubpath();
    QPainterPath cross;
    cross.moveTo(7, 7);
    cross.lineTo(13, 13);
    cross.moveTo(13, 7);
    cross.lineTo(7, 13);
    return octagon.subtracted(stroked(cross, 2)).simplified();
}

// An octagon with an exclamation mark cut through it: a critical warning.
QPainterPath exclamationOctagon() {
    QPolygonF corners;
    for (int index = 0; index < 8; ++index) {
        const qreal angle = (22.5 + index * 45.0) * 3.14159265358979 / 180;
        corners << QPointF(10 + 8.6 * std::cos(angle), 10 + 8.6 * std::sin(angle));
    }
    QPainterPath octagon;
    octagon.addPolygon(corners);
    octagon.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(8.95, 4.9, 2.1, 6.8), 1.05, 1.05);
    mark.addEllipse(QPointF(10, 14.4), 1.3, 1.3);
    return octagon.subtracted(mark).simplified();
}

// A gauge's arc of dots with its needle a third of the way round, on its hub.
QPainterPath gaugeWithNeedle() {
    QPainterPath shape;
    const QPointF hub(10, 12.5);
    for (int index = 0; index < 7; ++index) {
        const qreal angle = (180 + index * 30.0) * 3.14159265358979 / 180;
        shape.addEllipse(QPointF(hub.x() + 7.6 * std::cos(angle), hub.y() + 7.6 * std::sin(angle)), 1.15, 1.15);
    }
    const qreal needle = (180 + 60.0) * 3.14159265358979 / 180;
    QPainterPath line;
    line.moveTo(hub);
    line.lineTo(hub.x() + 5.6 * std::cos(needle), hub.y() + 5.6 * std::sin(needle));
    shape = shape.united(stroked(line, 1.8));
    QPainterPath centre;
    centre.addEllipse(hub, 2.1, 2.1);
    QPainterPath base;
    base.addRoundedRect(QRectF(3.2, 16.2, 13.6, 1.8), 0.9, 0.9);
    return shape.united(centre).united(base).simplified();
}

// Chevrons of a disclosure row: pointing down (open) or right (closed).
QPainterPath chevronDown() {
    QPainterPath line;
    line.moveTo(3.5, 7);
    line.lineTo(10, 13.5);
    line.lineTo(16.5, 7);
    return stroked(line, 2.6);
}

QPainterPath chevronRight() {
    QPainterPath line;
    line.moveTo(7, 3.5);
    line.lineTo(13.5, 10);
    line.lineTo(7, 16.5);
    return stroked(line, 2.6);
}

// The key standing upright: the horizontal key turned a quarter about the box's centre.
QPainterPath uprightKey() {
    QTransform turn;
    turn.translate(10, 10);
    turn.rotate(-90);
    turn.translate(-10, -10);
    return turn.map(horizontalKey());
}

// Three dots joined by a dotted triangle: the split routes of a tunnel.
QPainterPath connectedDots() {
    const QPointF points[] = {QPointF(10, 3.5), QPointF(3.5, 16), QPointF(16.5, 16)};
    QPainterPath shape;
    for (const QPointF& point : points)
        shape.addEllipse(point, 2.6, 2.6);
    for (int side = 0; side < 3; ++side) {
        const QPointF from = points[side];
        const QPointF to = points[(side + 1) % 3];
        for (qreal step = 0.3; step < 0.75; step += 0.2) {
            QPainterPath dot;
            dot.addEllipse(from + (to - from) * step, 0.9, 0.9);
            shape = shape.united(dot);
        }
    }
    return shape.simplified();
}

// Three stacked server units, each with a light cut out at its left end.
QPainterPath serverRack() {
    QPainterPath rack;
    for (int unit = 0; unit < 3; ++unit) {
        QPainterPath body;
        const qreal top = 2.5 + unit * 5.3;
        body.addRoundedRect(QRectF(2.5, top, 15, 4.3), 1.2, 1.2);
        QPainterPath light;
        light.addEllipse(QPointF(5.3, top + 2.15), 0.9, 0.9);
        rack = rack.united(body.subtracted(light));
    }
    return rack.simplified();
}

// A filled terminal window with a prompt chevron and a cursor line cut out.
QPainterPath filledTerminalWindow() {
    QPainterPath window;
    window.addRoundedRect(QRectF(1.8, 3.2, 16.4, 13.6), 2.4, 2.4);
    QPainterPath prompt;
    prompt.moveTo(5.2, 7.4);
    prompt.lineTo(8.2, 10);
    prompt.lineTo(5.2, 12.6);
    prompt.moveTo(10, 12.8);
    prompt.lineTo(14.6, 12.8);
    return window.subtracted(stroked(prompt, 1.7)).simplified();
}

// Three horizontal sliders with their knobs at different places.
QPainterPath threeSliders() {
    QPainterPath lines;
    QPainterPath knobs;
    const qreal knobAt[] = {13, 6.5, 11};
    for (int row = 0; row < 3; ++row) {
        const qreal y = 4.5 + row * 5.5;
        lines.moveTo(2.5, y);
        lines.lineTo(17.5, y);
        knobs.addEllipse(QPointF(knobAt[row], y), 2.2, 2.2);
    }
    return stroked(lines, 1.5).united(knobs).simplified();
}

// --- Symbols of the Rules tab ---

// A shield outline, the shape the shield symbols share.
QPainterPath shieldShape() {
    QPainterPath shield;
    shield.moveTo(10, 1.8);
    shield.lineTo(17, 4.6);
    shield.cubicTo(17, 11.5, 14.5, 15.8, 10, 18.4);
    shield.cubicTo(5.5, 15.8, 3, 11.5, 3, 4.6);
    shield.closeSubpath();
    return shield;
}

// A shield drawn in outline with its left half filled.
QPainterPath halfFilledShield() {
    const QPainterPath shield = shieldShape();
    QPainterPath left;
    left.addRect(QRectF(0, 0, 10, 20));
    return stroked(shield, 1.6).united(shield.intersected(left)).simplified();
}

// A filled shield with a tick cut through it.
QPainterPath checkShield() {
    QPainterPath tick;
    tick.moveTo(6.6, 9.9);
    tick.lineTo(9.1, 12.4);
    tick.lineTo(13.6, 7.4);
    return shieldShape().subtracted(stroked(tick, 2));
}

// A filled shield with an exclamation mark cut through it.
QPainterPath exclamationShield() {
    QPainterPath mark;
    mark.addRoundedRect(QRectF(9, 5.2, 2, 6.4), 1, 1);
    mark.addEllipse(QPointF(10, 14), 1.2, 1.2);
    return shieldShape().subtracted(mark);
}

// A path that splits in two: one stem, one branch up-right, one straight on.
QPainterPath branchArrow() {
    QPainterPath lines;
    lines.moveTo(10, 18);
    lines.lineTo(10, 4);
    lines.moveTo(10, 11);
    lines.cubicTo(10, 7.5, 13, 6, 16, 6);
    QPainterPath heads;
    heads.moveTo(6.5, 7);
    heads.lineTo(10, 3.2);
    heads.lineTo(13.5, 7);
    heads.moveTo(13.6, 3);
    heads.lineTo(16.6, 6);
    heads.lineTo(13.6, 9);
    return stroked(lines, 1.7).united(stroked(heads, 1.7)).simplified();
}

// A terminal window: a rounded frame with a prompt and a cursor line.
QPainterPath terminalOutline() {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 3.5, 16, 13), 2.5, 2.5);
    QPainterPath prompt;
    prompt.moveTo(5.5, 8);
    prompt.lineTo(8.3, 10.3);
    prompt.lineTo(5.5, 12.6);
    prompt.moveTo(10, 12.8);
    prompt.lineTo(14, 12.8);
    return stroked(frame, 1.5).united(stroked(prompt, 1.5)).simplified();
}

// A raised open hand: four fingers, a thumb and the palm.
QPainterPath raisedHand() {
    QPainterPath hand;
    hand.addRoundedRect(QRectF(5, 9, 10, 9.5), 4, 4);
    hand.addRoundedRect(QRectF(5, 4.5, 2.2, 9), 1.1, 1.1);
    hand.addRoundedRect(QRectF(7.7, 2.2, 2.2, 10), 1.1, 1.1);
    hand.addRoundedRect(QRectF(10.4, 2.8, 2.2, 10), 1.1, 1.1);
    hand.addRoundedRect(QRectF(13, 5, 2.1, 8.5), 1.05, 1.05);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-1.1, -4.5, 2.2, 9), 1.1, 1.1);
    QTransform tilt;
    tilt.translate(3.8, 12.5);
    tilt.rotate(-35);
    hand.addPath(tilt.map(thumb));
    return hand.simplified();
}

// An empty ring.
QPainterPath ring() {
    QPainterPath circle;
    circle.addEllipse(QPointF(10, 10), 8.2, 8.2);
    return stroked(circle, 1.6);
}

// A ring with a lower-case "i" inside: a dot over a short stem.
QPainterPath infoCircle() {
    QPainterPath stem;
    stem.moveTo(10, 9);
    stem.lineTo(10, 14.4);
    QPainterPath dot;
    dot.addEllipse(QPointF(10, 6), 1.2, 1.2);
    return ring().united(stroked(stem, 1.8)).united(dot).simplified();
}

// A desktop computer: a screen with its display cut out, a neck and a foot.
QPainterPath desktopComputer() {
    QPainterPath screen;
    screen.addRoundedRect(QRectF(1.5, 2.5, 17, 11.5), 1.8, 1.8);
    QPainterPath display;
    display.addRect(QRectF(3.2, 4.2, 13.6, 8.1));
    QPainterPath stand;
    stand.addRect(QRectF(8.6, 13.5, 2.8, 3));
    stand.addRoundedRect(QRectF(5.5, 16.2, 9, 1.8), 0.9, 0.9);
    return screen.subtracted(display).united(stand).simplified();
}

// A ring crossed by a diagonal bar.
QPainterPath noSign() {
    QPainterPath bar;
    bar.moveTo(4.3, 15.7);
    bar.lineTo(15.7, 4.3);
    return ring().united(stroked(bar, 1.6)).simplified();
}

// A filled tray with an arrow coming down into it.
QPainterPath trayWithArrow() {
    QPainterPath tray;
    tray.addRoundedRect(QRectF(2.5, 8, 15, 10), 2.5, 2.5);
    QPainterPath arrow;
    arrow.moveTo(10, 1.5);
    arrow.lineTo(10, 12);
    arrow.moveTo(6.5, 8.8);
    arrow.lineTo(10, 12.3);
    arrow.lineTo(13.5, 8.8);
    QPainterPath gap;
    gap.addRect(QRectF(7.5, 7, 5, 7.2));
    return tray.subtracted(stroked(arrow, 3.4)).subtracted(gap.intersected(tray)).united(stroked(arrow, 1.7)).simplified();
}

// A ring around an arrow pointing down.
QPainterPath downArrowCircle() {
    QPainterPath arrow;
    arrow.moveTo(10, 5.5);
    arrow.lineTo(10, 14);
    arrow.moveTo(6.8, 10.9);
    arrow.lineTo(10, 14.1);
    arrow.lineTo(13.2, 10.9);
    return ring().united(stroked(arrow, 1.6)).simplified();
}

// A megaphone: the bell, its mouth and a handle.
QPainterPath megaphone() {
    QPainterPath bell;
    bell.moveTo(3, 8);
    bell.lineTo(7, 8);
    bell.lineTo(16.5, 3.5);
    bell.lineTo(16.5, 16.5);
    bell.lineTo(7, 12);
    bell.lineTo(3, 12);
    bell.closeSubpath();
    QPainterPath handle;
    handle.addRoundedRect(QRectF(5.5, 11, 2.6, 6), 1.2, 1.2);
    return bell.united(handle).simplified();
}

// An eye with a slash through it.
QPainterPath slashedEye() {
    QPainterPath eye;
    eye.moveTo(1.8, 10);
    eye.cubicTo(5, 4.5, 15, 4.5, 18.2, 10);
    eye.cubicTo(15, 15.5, 5, 15.5, 1.8, 10);
    eye.closeSubpath();
    QPainterPath pupil;
    pupil.addEllipse(QPointF(10, 10), 2.8, 2.8);
    QPainterPath slash;
    slash.moveTo(3.5, 17);
    slash.lineTo(16.5, 3);
    return eye.subtracted(pupil).subtracted(stroked(slash, 3.6)).united(stroked(slash, 1.6)).simplified();
}

// A mast with radio waves on both sides, crossed out.
QPainterPath slashedAntenna() {
    QPainterPath mast;
    mast.moveTo(10, 9);
    mast.lineTo(10, 18);
    QPainterPath waves;
    waves.arcMoveTo(QRectF(5.5, 4.5, 9, 9), 135);
    waves.arcTo(QRectF(5.5, 4.5, 9, 9), 135, 90);
    waves.arcMoveTo(QRectF(5.5, 4.5, 9, 9), -45);
    waves.arcTo(QRectF(5.5, 4.5, 9, 9), -45, 90);
    waves.arcMoveTo(QRectF(2, 1, 16, 16), 140);
    waves.arcTo(QRectF(2, 1, 16, 16), 140, 80);
    waves.arcMoveTo(QRectF(2, 1, 16, 16), -40);
    waves.arcTo(QRectF(2, 1, 16, 16), -40, 80);
    QPainterPath dot;
    dot.addEllipse(QPointF(10, 9), 1.6, 1.6);
    QPainterPath slash;
    slash.moveTo(3, 17.5);
    slash.lineTo(17, 2.5);
    const QPainterPath drawn = stroked(mast, 1.6).united(stroked(waves, 1.5)).united(dot);
    return drawn.subtracted(stroked(slash, 3.6)).united(stroked(slash, 1.6)).simplified();
}

// Two people, crossed out.
QPainterPath slashedPeople() {
    QPainterPath people;
    people.addEllipse(QPointF(7.5, 6.5), 3, 3);
    people.addEllipse(QPointF(13.8, 7.5), 2.4, 2.4);
    QPainterPath body;
    body.moveTo(2, 17);
    body.cubicTo(2, 11, 13, 11, 13, 17);
    body.closeSubpath();
    QPainterPath second;
    second.moveTo(11, 12);
    second.cubicTo(14, 10.5, 18.5, 11.5, 18.5, 16);
    second.lineTo(13.8, 16);
    second.closeSubpath();
    QPainterPath slash;
    slash.moveTo(3, 18);
    slash.lineTo(17, 2);
    const QPainterPath drawn = people.united(body).united(second);
    return drawn.subtracted(stroked(slash, 3.6)).united(stroked(slash, 1.6)).simplified();
}

// A chip: a filled square with pins on every side.
QPainterPath processorChip() {
    QPainterPath chip;
    chip.addRoundedRect(QRectF(5, 5, 10, 10), 2, 2);
    QPainterPath pins;
    for (qreal at : {7.5, 10.0, 12.5}) {
        pins.moveTo(at, 2);
        pins.lineTo(at, 5);
        pins.moveTo(at, 15);
        pins.lineTo(at, 18);
        pins.moveTo(2, at);
        pins.lineTo(5, at);
        pins.moveTo(15, at);
        pins.lineTo(18, at);
    }
    QPainterPath core;
    core.addRoundedRect(QRectF(8, 8, 4, 4), 0.8, 0.8);
    return chip.subtracted(core).united(stroked(pins, 1.3)).simplified();
}

// The studio's symbols: its header, its tab buttons, the Shield tab and the stream.

// A filled triangle whose tip lies `length` ahead of `base` along `direction` (a unit vector).
QPainterPath arrowHead(QPointF base, QPointF direction, qreal length, qreal halfWidth) {
    const QPointF normal(-direction.y(), direction.x());
    QPainterPath head;
    head.moveTo(base + direction * length);
    head.lineTo(base + normal * halfWidth);
    head.lineTo(base - normal * halfWidth);
    head.closeSubpath();
    return head;
}

// Two arcs chasing each other round a circle, each ending in an arrowhead.
QPainterPath twoCircleArrows() {
    constexpr qreal radius = 6.4;
    const QRectF circle(10 - radius, 10 - radius, 2 * radius, 2 * radius);
    QPainterPath shape;
    for (const qreal start : {25.0, 205.0}) {
        constexpr qreal span = 125;
        QPainterPath arc;
        arc.arcMoveTo(circle, start);
        arc.arcTo(circle, start, span);
        const qreal end = (start + span) * 3.14159265358979 / 180;
        const QPointF tip(10 + radius * std::cos(end), 10 - radius * std::sin(end));
        shape = shape.united(stroked(arc, 1.8)).united(
            arrowHead(tip, QPointF(-std::sin(end), -std::cos(end)), 3, 2.6));
    }
    return shape.simplified();
}

// A pair of curly braces.
QPainterPath curlyBraces() {
    QPainterPath brace;
    brace.moveTo(7.6, 2.8);
    brace.quadTo(5, 2.8, 5, 5.4);
    brace.lineTo(5, 8);
    brace.quadTo(5, 10, 2.8, 10);
    brace.quadTo(5, 10, 5, 12);
    brace.lineTo(5, 14.6);
    brace.quadTo(5, 17.2, 7.6, 17.2);
    const QPainterPath left = stroked(brace, 1.6);
    return left.united(QTransform(-1, 0, 0, 1, 20, 0).map(left)).simplified();
}

// A table: a rounded frame with a header row and a column rule.
QPainterPath tableCells() {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2.5, 3.5, 15, 13), 2.2, 2.2);
    QPainterPath rules;
    for (qreal y : {7.8, 12.2}) {
        rules.moveTo(2.5, y);
        rules.lineTo(17.5, y);
    }
    rules.moveTo(8.5, 7.8);
    rules.lineTo(8.5, 16.5);
    return stroked(frame, 1.5).united(stroked(rules, 1.3)).simplified();
}

// A heartbeat trace.
QPainterPath heartbeat() {
    QPainterPath trace;
    trace.moveTo(1.5, 10.5);
    trace.lineTo(5.2, 10.5);
    trace.lineTo(7.3, 5);
    trace.lineTo(10.2, 15.8);
    trace.lineTo(12.6, 7.4);
    trace.lineTo(14.1, 10.5);
    trace.lineTo(18.5, 10.5);
    return stroked(trace, 1.7);
}

// A house with a pitched roof and its door cut out.
QPainterPath house() {
    QPainterPath roof;
    roof.moveTo(1.8, 9.8);
    roof.lineTo(10, 2.6);
    roof.lineTo(18.2, 9.8);
    QPainterPath body;
    body.moveTo(4.6, 9.4);
    body.lineTo(10, 4.8);
    body.lineTo(15.4, 9.4);
    body.lineTo(15.4, 16.6);
    body.quadTo(15.4, 17.6, 14.4, 17.6);
    body.lineTo(5.6, 17.6);
    body.quadTo(4.6, 17.6, 4.6, 16.6);
    body.closeSubpath();
    QPainterPath door;
    door.addRoundedRect(QRectF(8.4, 12, 3.2, 5.8), 0.8, 0.8);
    return stroked(roof, 1.9).united(body).subtracted(door).simplified();
}

// Two office buildings, the taller on the left, with windows cut out.
QPainterPath twoBuildings() {
    QPainterPath blocks;
    blocks.addRoundedRect(QRectF(2.5, 2.5, 8.5, 15.5), 1, 1);
    blocks.addRoundedRect(QRectF(12, 7.5, 5.5, 10.5), 1, 1);
    QPainterPath windows;
    for (qreal y : {5.0, 8.5, 12.0})
        for (qreal x : {4.4, 7.6})
            windows.addRect(QRectF(x, y, 2, 2));
    for (qreal y : {10.0, 13.5})
        windows.addRect(QRectF(13.8, y, 2, 2));
    return blocks.simplified().subtracted(windows);
}

// A cup with a handle on its saucer.
QPainterPath cupAndSaucer() {
    QPainterPath cup;
    cup.moveTo(3, 5.5);
    cup.lineTo(14, 5.5);
    cup.lineTo(14, 9.6);
    cup.quadTo(14, 14.4, 8.5, 14.4);
    cup.quadTo(3, 14.4, 3, 9.6);
    cup.closeSubpath();
    QPainterPath handle;
    handle.addEllipse(QPointF(14.6, 8.6), 2.3, 2.1);
    QPainterPath saucer;
    saucer.addRoundedRect(QRectF(1.5, 15.6, 17, 2), 1, 1);
    return cup.united(stroked(handle, 1.5)).united(saucer).simplified();
}

// A shield with a flat top and a pointed foot, filling `box`.
QPainterPath shieldIn(const QRectF& box) {
    QPainterPath body;
    body.moveTo(0.5, 0);
    body.cubicTo(0.63, 0.09, 0.8, 0.12, 0.95, 0.12);
    body.lineTo(0.95, 0.46);
    body.cubicTo(0.95, 0.73, 0.75, 0.91, 0.5, 1);
    body.cubicTo(0.25, 0.91, 0.05, 0.73, 0.05, 0.46);
    body.lineTo(0.05, 0.12);
    body.cubicTo(0.2, 0.12, 0.37, 0.09, 0.5, 0);
    body.closeSubpath();
    return QTransform(box.width(), 0, 0, box.height(), box.left(), box.top()).map(body);
}

// A shield with a padlock cut out of it.
QPainterPath lockedShield() {
    QPainterPath lock;
    lock.addRoundedRect(QRectF(7, 9.2, 6, 4.8), 0.8, 0.8);
    QPainterPath shackle;
    shackle.moveTo(8.4, 9.4);
    shackle.lineTo(8.4, 7.8);
    shackle.arcTo(QRectF(8.4, 6.2, 3.2, 3.2), 180, -180);
    shackle.lineTo(11.6, 9.4);
    return shieldIn(QRectF(2, 1.2, 16, 17.6)).subtracted(lock.united(stroked(shackle, 1.3)));
}

// Three linked nodes with a half-filled shield badge at the lower right.
QPainterPath networkWithShieldBadge() {
    QPainterPath links;
    links.moveTo(4.5, 4.5);
    links.lineTo(13, 3.5);
    links.moveTo(4.5, 4.5);
    links.lineTo(5, 13);
    QPainterPath nodes = stroked(links, 1.4);
    for (const QPointF centre : {QPointF(4.5, 4.5), QPointF(13, 3.5), QPointF(5, 13)}) {
        QPainterPath node;
        node.addEllipse(centre, 2.2, 2.2);
        nodes = nodes.united(node);
    }
    const QRectF badgeBox(9.5, 8.5, 9, 10.5);
    const QPainterPath badge = shieldIn(badgeBox);
    QPainterPath leftHalf;
    leftHalf.addRect(QRectF(badgeBox.left(), badgeBox.top(), badgeBox.width() / 2, badgeBox.height()));
    QPainterPath clearance = stroked(badge, 2.6).united(badge);
    return nodes.subtracted(clearance).united(stroked(badge, 1.3)).united(badge.intersected(leftHalf)).simplified();
}

// A gear wheel with eight teeth and a hole in its hub.
QPainterPath gear() {
    QPainterPath wheel;
    wheel.addEllipse(QPointF(10, 10), 6.3, 6.3);
    for (int index = 0; index < 8; ++index) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(8.4, 1.2, 3.2, 4), 0.8, 0.8);
        QTransform turn;
        turn.translate(10, 10);
        turn.rotate(index * 45.0);
        turn.translate(-10, -10);
        wheel = wheel.united(turn.map(tooth));
    }
    QPainterPath hub;
    hub.addEllipse(QPointF(10, 10), 2.6, 2.6);
    return wheel.subtracted(hub);
}

// A lightning bolt lying on its side.
QPainterPath horizontalBolt() {
    QPainterPath bolt;
    bolt.moveTo(1.2, 10.6);
    bolt.lineTo(8.8, 4.2);
    bolt.lineTo(8.6, 8.2);
    bolt.lineTo(18.8, 9.4);
    bolt.lineTo(11.2, 15.8);
    bolt.lineTo(11.4, 11.8);
    bolt.closeSubpath();
    return bolt;
}

// A filled shield with a slash cut through it, the slash drawn past its edges.
QPainterPath slashedShield() {
    QPainterPath slash;
    slash.moveTo(2.6, 2.6);
    slash.lineTo(17.4, 17.4);
    return shieldShape().subtracted(stroked(slash, 3.6)).united(stroked(slash, 1.7)).simplified();
}

// Two upright rounded bars.
QPainterPath pauseBars() {
    QPainterPath bars;
    bars.addRoundedRect(QRectF(4.6, 3, 3.8, 14), 1.3, 1.3);
    bars.addRoundedRect(QRectF(11.6, 3, 3.8, 14), 1.3, 1.3);
    return bars;
}

// A triangle pointing right, its corners softened.
QPainterPath playTriangle() {
    QPainterPath triangle;
    triangle.moveTo(6, 3.6);
    triangle.lineTo(16, 10);
    triangle.lineTo(6, 16.4);
    triangle.closeSubpath();
    return triangle.united(stroked(triangle, 1.6)).simplified();
}

// An upright lightning bolt.
QPainterPath uprightBolt() {
    QPainterPath bolt;
    bolt.moveTo(11.8, 1.2);
    bolt.lineTo(4.2, 11.2);
    bolt.lineTo(9.2, 11.2);
    bolt.lineTo(8.2, 18.8);
    bolt.lineTo(15.8, 8.8);
    bolt.lineTo(10.8, 8.8);
    bolt.closeSubpath();
    return bolt;
}

// Three rounded bars rising from left to right.
QPainterPath barChart() {
    QPainterPath bars;
    bars.addRoundedRect(QRectF(2.8, 11, 4, 6.8), 1, 1);
    bars.addRoundedRect(QRectF(8, 6.5, 4, 11.3), 1, 1);
    bars.addRoundedRect(QRectF(13.2, 2.2, 4, 15.6), 1, 1);
    return bars;
}

// A portrait card with a bulleted list cut out of it.
QPainterPath bulletListCard() {
    QPainterPath card;
    card.addRoundedRect(QRectF(3.5, 1.5, 13, 17), 2.4, 2.4);
    QPainterPath list;
    QPainterPath lines;
    for (qreal y : {6.0, 10.0, 14.0}) {
        list.addEllipse(QPointF(7, y), 1.1, 1.1);
        lines.moveTo(9.4, y);
        lines.lineTo(13.4, y);
    }
    return card.subtracted(list.united(stroked(lines, 1.4)));
}

// --- Encrypted DNS tab symbols ---

QPainterPath shieldOutline() {
    QPainterPath shield;
    shield.moveTo(10, 1.8);
    shield.lineTo(17, 4.4);
    shield.cubicTo(17, 11.5, 14.5, 15.8, 10, 18.4);
    shield.cubicTo(5.5, 15.8, 3, 11.5, 3, 4.4);
    shield.closeSubpath();
    return shield;
}

QPainterPath disc() {
    QPainterPath round;
    round.addEllipse(QPointF(10, 10), 9, 9);
    return round;
}

// A cloud with a padlock cut through it.
QPainterPath cloudLock() {
    QPainterPath cloud;
    cloud.addEllipse(QPointF(7, 11), 4.6, 4.6);
    cloud.addEllipse(QPointF(11.5, 8.5), 5.4, 5.4);
    cloud.addRoundedRect(QRectF(2.4, 10, 15.6, 6.6), 3.3, 3.3);
    cloud = cloud.simplified();
    QPainterPath lock;
    lock.addRoundedRect(QRectF(7.6, 10.4, 5, 4), 0.8, 0.8);
    QPainterPath shackle;
    shackle.addRoundedRect(QRectF(8.6, 7.6, 3, 4.4), 1.5, 1.5);
    return cloud.subtracted(lock.united(stroked(shackle, 1.1)));
}

// An open tray with an arrow leaving it upwards.
QPainterPath trayArrowUp() {
    QPainterPath tray;
    tray.moveTo(6.5, 8);
    tray.lineTo(4, 8);
    tray.lineTo(4, 18);
    tray.lineTo(16, 18);
    tray.lineTo(16, 8);
    tray.lineTo(13.5, 8);
    QPainterPath arrow;
    arrow.moveTo(10, 12.5);
    arrow.lineTo(10, 2.2);
    arrow.moveTo(6.8, 5.2);
    arrow.lineTo(10, 2.2);
    arrow.lineTo(13.2, 5.2);
    return stroked(tray, 1.6).united(stroked(arrow, 1.6)).simplified();
}

// A shield with two opposite quarters cut away, like a checkerboard.
QPainterPath checkeredShield() {
    QPainterPath cut;
    cut.addRect(QRectF(10, 1, 9, 9));
    cut.addRect(QRectF(1, 10, 9, 10));
    QPainterPath quarters = shieldOutline().subtracted(cut);
    QPainterPath rim = stroked(shieldOutline(), 1.4);
    return quarters.united(rim).simplified();
}

// A dial: an open ring and a needle from its centre.
QPainterPath dial() {
    QPainterPath ring;
    ring.arcMoveTo(QRectF(2, 3, 16, 16), 210);
    ring.arcTo(QRectF(2, 3, 16, 16), 210, -240);
    QPainterPath needle;
    needle.moveTo(10, 11);
    needle.lineTo(14, 6.5);
    QPainterPath hub;
    hub.addEllipse(QPointF(10, 11), 1.8, 1.8);
    return stroked(ring, 1.8).united(stroked(needle, 1.6)).united(hub).simplified();
}

// A hare running: body, head and two long ears.
QPainterPath hare() {
    QPainterPath shape;
    shape.addEllipse(QRectF(2, 9, 11, 7));
    shape.addEllipse(QPointF(14, 9.5), 3, 2.6);
    shape.addEllipse(QRectF(12.2, 1.5, 2, 7));
    shape.addEllipse(QRectF(14.6, 2.2, 2, 6.5));
    shape.addEllipse(QPointF(2.6, 11.5), 1.5, 1.5);
    shape.addRoundedRect(QRectF(9, 14, 7, 2.6), 1.3, 1.3);
    return shape.simplified();
}

QPainterPath magnifierDisc() {
    QPainterPath lens;
    lens.addEllipse(QPointF(9, 9), 3.4, 3.4);
    QPainterPath handle;
    handle.moveTo(11.6, 11.6);
    handle.lineTo(14.4, 14.4);
    return disc().subtracted(stroked(lens, 1.6).united(stroked(handle, 1.9)));
}

// A plain magnifying glass: a ring with its handle to the lower right.
QPainterPath magnifier() {
    QPainterPath lens;
    lens.addEllipse(QPointF(8.4, 8.4), 5.6, 5.6);
    QPainterPath handle;
    handle.moveTo(12.6, 12.6);
    handle.lineTo(17.6, 17.6);
    return stroked(lens, 2.0).united(stroked(handle, 2.4));
}

// Wi-Fi: a dot under three arcs opening upwards, each a quarter circle around the dot.
QPainterPath wifiArcs(const QPointF& centre, qreal scale) {
    QPainterPath shape;
    shape.addEllipse(centre, 1.5 * scale, 1.5 * scale);
    for (qreal radius : {4.6, 8.6, 12.6}) {
        QPainterPath arc;
        const QRectF box(centre.x() - radius * scale, centre.y() - radius * scale, 2 * radius * scale,
                         2 * radius * scale);
        arc.arcMoveTo(box, 45);
        arc.arcTo(box, 45, 90);
        shape = shape.united(stroked(arc, 2.1 * scale));
    }
    return shape.simplified();
}

QPainterPath wifi() { return wifiArcs(QPointF(10, 16.2), 1); }

// The Wi-Fi arcs cut out of a filled disc.
QPainterPath wifiDisc() {
    QPainterPath disc;
    disc.addEllipse(QPointF(10, 10), 9, 9);
    return disc.subtracted(wifiArcs(QPointF(10, 13.6), 0.62)).simplified();
}

// A house: a pitched roof over a body with a door cut out.
// Two office blocks side by side, windows cut out.
// A cup with a handle on a saucer.
// A shield with a padlock cut out of it.
// A plug: a rounded body with two prongs above and its cable below.
QPainterPath cableConnector() {
    QPainterPath body;
    body.addRoundedRect(QRectF(5.5, 6.5, 9, 7), 2, 2);
    QPainterPath prongs;
    prongs.addRoundedRect(QRectF(7.2, 2, 1.8, 4.8), 0.9, 0.9);
    prongs.addRoundedRect(QRectF(11, 2, 1.8, 4.8), 0.9, 0.9);
    QPainterPath cable;
    cable.moveTo(10, 13.5);
    cable.lineTo(10, 18.2);
    return body.united(prongs).united(stroked(cable, 2)).simplified();
}

// The suite status widgets' symbols.

// A filled sun: a disc with eight short rays.
QPainterPath sunWithRays() {
    QPainterPath sun;
    sun.addEllipse(QPointF(10, 10), 4.2, 4.2);
    QPainterPath rays;
    for (int index = 0; index < 8; ++index) {
        const qreal angle = index * 45.0 * 3.14159265358979 / 180;
        const QPointF direction(std::cos(angle), std::sin(angle));
        rays.moveTo(QPointF(10, 10) + direction * 6.6);
        rays.lineTo(QPointF(10, 10) + direction * 8.6);
    }
    return sun.united(stroked(rays, 1.9)).simplified();
}

// An external drive with a clock-arrow badge on its upper right.
QPainterPath driveWithTimeBadge() {
    QPainterPath drive;
    drive.addRoundedRect(QRectF(1.5, 9, 15, 8), 2.2, 2.2);
    QPainterPath light;
    light.addEllipse(QPointF(13, 13), 1.1, 1.1);
    QPainterPath slot;
    slot.moveTo(4.2, 13);
    slot.lineTo(8.6, 13);
    QPainterPath clearing;
    clearing.addEllipse(QPointF(14.5, 6), 5.4, 5.4);
    QPainterPath badge;
    badge.addEllipse(QPointF(14.5, 6), 4.2, 4.2);
    QPainterPath hands;
    hands.moveTo(14.5, 3.6);
    hands.lineTo(14.5, 6.2);
    hands.lineTo(16.4, 7.3);
    const QPainterPath body = drive.subtracted(light).subtracted(stroked(slot, 1.3)).subtracted(clearing);
    return body.united(badge.subtracted(stroked(hands, 1.2))).simplified();
}

// Cross hairs: a ring with four ticks and a centre dot.
QPainterPath scope() {
    QPainterPath circle;
    circle.addEllipse(QPointF(10, 10), 6.4, 6.4);
    QPainterPath ticks;
    for (const auto& [from, to] : {std::pair{QPointF(10, 1.2), QPointF(10, 6)}, std::pair{QPointF(10, 14), QPointF(10, 18.8)},
                                   std::pair{QPointF(1.2, 10), QPointF(6, 10)}, std::pair{QPointF(14, 10), QPointF(18.8, 10)}}) {
        ticks.moveTo(from);
        ticks.lineTo(to);
    }
    QPainterPath dot;
    dot.addEllipse(QPointF(10, 10), 1.5, 1.5);
    return stroked(circle, 1.6).united(stroked(ticks, 1.6)).united(dot).simplified();
}

// A filled disc with a lightning bolt cut through it.
QPainterPath boltDisc() {
    QPainterPath disc;
    disc.addEllipse(QPointF(10, 10), 9, 9);
    QTransform shrink;
    shrink.translate(10, 10);
    shrink.scale(0.55, 0.55);
    shrink.translate(-10, -10);
    return disc.subtracted(shrink.map(uprightBolt())).simplified();
}

// Bars over a horizontal axis.
QPainterPath barsOnAxis() {
    QPainterPath bars;
    bars.addRoundedRect(QRectF(3.2, 9.5, 3, 6.3), 0.8, 0.8);
    bars.addRoundedRect(QRectF(8.5, 4, 3, 11.8), 0.8, 0.8);
    bars.addRoundedRect(QRectF(13.8, 7, 3, 8.8), 0.8, 0.8);
    QPainterPath axis;
    axis.moveTo(1.5, 18);
    axis.lineTo(18.5, 18);
    return bars.united(stroked(axis, 1.5)).simplified();
}

// A window outline with a filled inset in its upper right corner.
QPainterPath windowWithInset() {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 3.5, 16, 13), 2.4, 2.4);
    QPainterPath inset;
    inset.addRoundedRect(QRectF(10.2, 6, 5.4, 4.2), 1, 1);
    return stroked(frame, 1.6).united(inset).simplified();
}

// A thermometer filled half way: an outlined stem over a filled bulb.
QPainterPath halfThermometer() {
    QPainterPath stem;
    stem.addRoundedRect(QRectF(7.6, 1.5, 4.8, 12.5), 2.4, 2.4);
    QPainterPath bulb;
    bulb.addEllipse(QPointF(10, 15), 4, 4);
    QPainterPath outline = stroked(stem.united(bulb).simplified(), 1.5);
    QPainterPath mercury;
    mercury.addRoundedRect(QRectF(9, 7.5, 2, 8), 1, 1);
    mercury.addEllipse(QPointF(10, 15), 2.3, 2.3);
    return outline.united(mercury).simplified();
}

// Four filled rounded squares in a grid.
QPainterPath fourSquares() {
    QPainterPath squares;
    for (const QPointF corner : {QPointF(2.5, 2.5), QPointF(11, 2.5), QPointF(2.5, 11), QPointF(11, 11)})
        squares.addRoundedRect(QRectF(corner, QSizeF(6.5, 6.5)), 1.6, 1.6);
    return squares;
}

// A memory module: a board outline with chips on it and contacts along its lower edge.
QPainterPath memoryModule() {
    QPainterPath board;
    board.addRoundedRect(QRectF(1.8, 5, 16.4, 9.5), 1.6, 1.6);
    QPainterPath chips;
    for (qreal left : {4.3, 8.6, 12.9})
        chips.addRect(QRectF(left, 7.6, 2.8, 4.3));
    QPainterPath contacts;
    for (qreal x = 4; x <= 16.1; x += 2.4) {
        contacts.moveTo(x, 14.5);
        contacts.lineTo(x, 17);
    }
    return stroked(board, 1.5).united(chips).united(stroked(contacts, 1.2)).simplified();
}

// A plain cross: the close mark.
QPainterPath plainCross() {
    QPainterPath cross;
    cross.moveTo(4.5, 4.5);
    cross.lineTo(15.5, 15.5);
    cross.moveTo(15.5, 4.5);
    cross.lineTo(4.5, 15.5);
    return stroked(cross, 2.2);
}

struct Entry {
    std::string_view name;
    QPainterPath (*make)();
};

constexpr Entry entries[] = {
    {"exclamationmark.triangle.fill", warningTriangle},
    {"exclamationmark.octagon.fill", exclamationOctagon},
    {"gauge.with.dots.needle.33percent", gaugeWithNeedle},
    {"chevron.down", chevronDown},
    {"chevron.right", chevronRight},
    {"key.fill", uprightKey},
    {"checkmark.circle.fill", checkDisc},
    {"globe", globe},
    {"tag.fill", tag},
    {"clock.arrow.circlepath", historyArrow},
    {"arrow.clockwise", clockwiseArrow},
    {"doc.text.magnifyingglass", pageWithMagnifier},
    {"doc.on.doc", twoPages},
    {"folder", folder},
    {"trash", trash},
    {"bubble.left.and.exclamationmark.bubble.right", bubblesWithExclamation},
    {"bubble.left.and.bubble.right.fill", twoBubbles},
    {"ladybug.fill", ladybug},
    {"sparkles", sparkles},
    {"lightbulb.fill", lightbulb},
    {"xmark.circle.fill", crossDisc},
    {"plus.circle", plusCircle},
    {"doc.on.clipboard", clipboard},
    {"photo.on.rectangle.angled", photoStack},
    {"safari", compass},
    {"checkmark.seal.fill", checkSeal},
    // WireGuard tab: studio and split-tunnel cards.
    {"key.horizontal.fill", horizontalKey},
    {"qrcode", qrCode},
    {"xmark.octagon.fill", crossOctagon},
    {"point.3.connected.trianglepath.dotted", connectedDots},
    // The Settings tab's card headers.
    {"server.rack", serverRack},
    {"terminal.fill", filledTerminalWindow},
    {"slider.horizontal.3", threeSliders},
    // Rules tab.
    {"shield.lefthalf.filled", halfFilledShield},
    {"checkmark.shield.fill", checkShield},
    {"exclamationmark.shield.fill", exclamationShield},
    {"arrow.triangle.branch", branchArrow},
    {"terminal", terminalOutline},
    {"hand.raised.fill", raisedHand},
    {"circle", ring},
    // The AI settings card.
    {"info.circle", infoCircle},
    {"desktopcomputer", desktopComputer},
    {"nosign", noSign},
    {"square.and.arrow.down.fill", trayWithArrow},
    {"arrow.down.circle", downArrowCircle},
    {"megaphone.fill", megaphone},
    {"eye.slash.fill", slashedEye},
    {"antenna.radiowaves.left.and.right.slash", slashedAntenna},
    {"person.2.slash.fill", slashedPeople},
    {"cpu.fill", processorChip},
    // The studio's symbols.
    {"arrow.triangle.2.circlepath", twoCircleArrows},
    {"curlybraces", curlyBraces},
    {"tablecells", tableCells},
    {"waveform.path.ecg", heartbeat},
    {"house.fill", house},
    {"building.2.fill", twoBuildings},
    {"cup.and.saucer.fill", cupAndSaucer},
    {"lock.shield.fill", lockedShield},
    {"network.badge.shield.half.filled", networkWithShieldBadge},
    {"gearshape.fill", gear},
    {"bolt.horizontal.fill", horizontalBolt},
    {"list.bullet.rectangle.portrait.fill", bulletListCard},
    // The Shield tab's emblem, its pause and play action and its metric tiles.
    {"shield.slash.fill", slashedShield},
    {"pause.fill", pauseBars},
    {"play.fill", playTriangle},
    {"bolt.fill", uprightBolt},
    {"chart.bar.fill", barChart},
    // Encrypted DNS tab.
    {"lock.icloud.fill", cloudLock},
    {"square.and.arrow.up", trayArrowUp},
    {"shield.checkered", checkeredShield},
    {"speedometer", dial},
    {"hare.fill", hare},
    {"magnifyingglass.circle.fill", magnifierDisc},
    {"magnifyingglass", magnifier},
    // The WireGuard tab.
    {"wifi", wifi},
    {"wifi.circle.fill", wifiDisc},
    {"cable.connector", cableConnector},
    // The suite status widgets.
    {"sun.max.fill", sunWithRays},
    {"externaldrive.badge.timemachine", driveWithTimeBadge},
    {"scope", scope},
    {"bolt.circle.fill", boltDisc},
    {"chart.bar.xaxis", barsOnAxis},
    {"rectangle.inset.topright.filled", windowWithInset},
    {"thermometer.medium", halfThermometer},
    {"square.grid.2x2.fill", fourSquares},
    {"memorychip", memoryModule},
    {"xmark", plainCross},
};

}  // namespace

namespace ZembSymbols {

QPainterPath path(std::string_view name) {
    for (const Entry& entry : entries) {
        if (entry.name == name)
            return entry.make();
    }
    return {};
}

bool has(std::string_view name) {
    return std::any_of(std::begin(entries), std::end(entries), [&](const Entry& entry) { return entry.name == name; });
}

void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour) {
    const QPainterPath outline = path(name);
    if (outline.isEmpty())
        return;
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / boxSize, side / boxSize);
    painter.fillPath(outline, colour);
    painter.restore();
}

}  // namespace ZembSymbols
