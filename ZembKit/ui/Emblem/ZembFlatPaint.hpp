#pragma once

#include <QColor>

// How one shape of an emblem is painted: in a colour, or punched out of what is already
// drawn (destination-out), removing `alpha` of the alpha beneath.
struct ZembFlatPaint {
    enum class Kind { color, cutout };

    Kind kind = Kind::color;
    QColor colour;
    qreal alpha = 0;

    static ZembFlatPaint color(const QColor& colour) { return {Kind::color, colour, colour.alphaF()}; }
    static ZembFlatPaint cutout(qreal alpha) { return {Kind::cutout, QColor(0, 0, 0), alpha}; }

    bool operator==(const ZembFlatPaint&) const = default;
};
