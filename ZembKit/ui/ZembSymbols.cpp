#include "ZembKit/ui/ZembSymbols.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>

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

struct Entry {
    std::string_view name;
    QPainterPath (*make)();
};

constexpr Entry entries[] = {
    {"exclamationmark.triangle.fill", warningTriangle},
    {"checkmark.circle.fill", checkDisc},
    {"tag.fill", tag},
    {"clock.arrow.circlepath", historyArrow},
    {"arrow.clockwise", clockwiseArrow},
    {"doc.text.magnifyingglass", pageWithMagnifier},
    {"doc.on.doc", twoPages},
    {"folder", folder},
    {"trash", trash},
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
