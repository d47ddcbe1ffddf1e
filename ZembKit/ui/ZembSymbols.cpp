#include "ZembKit/ui/ZembSymbols.hpp"

#include <QPainter>
#include <QPainterPathStroker>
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

struct Entry {
    std::string_view name;
    QPainterPath (*make)();
};

constexpr Entry entries[] = {
    {"exclamationmark.triangle.fill", warningTriangle},
    {"checkmark.circle.fill", checkDisc},
    {"globe", globe},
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
