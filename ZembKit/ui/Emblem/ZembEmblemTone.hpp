#pragma once

#include <QColor>

#include "ZembKit/ui/Emblem/ZembFlatPaint.hpp"

// The two colours an emblem is drawn with and the paints derived from them. Under white
// glass cut-outs really remove pixels; under a flat tone they are painted in a light tint.
struct ZembEmblemTone {
    QColor primaryColor;
    QColor accentColor;
    bool isWhiteGlass = false;

    // White at 0.98 and white at 0.72: the tone of every emblem image. Made once.
    static const ZembEmblemTone& whiteGlass();
    // Product colours on a light surface.
    static ZembEmblemTone flatLight(const QColor& primary, const QColor& accent) { return {primary, accent, false}; }

    // The light tint a flat tone paints its cut-outs in: #EEF1F7.
    static QColor flatTint();

    ZembFlatPaint primary() const;
    ZembFlatPaint accent() const;
    ZembFlatPaint mid() const;
    ZembFlatPaint soft() const;
    ZembFlatPaint stroke() const;
    ZembFlatPaint primaryAlpha(qreal alpha) const;
    ZembFlatPaint accentAlpha(qreal alpha) const;
    // White glass: removes at least 55 % and 15 % more than asked; flat: the tint at `alpha`.
    ZembFlatPaint cutout(qreal alpha) const;
    // A highlight on the primary body: a hole of 0.86 under white glass, the accent otherwise.
    ZembFlatPaint onPrimaryAccent() const;

    // The artwork's two-way paints: the first under white glass, the accent under a flat tone.
    ZembFlatPaint primaryOrAccent() const;
    ZembFlatPaint midOrAccent() const;
    // A hole of exactly `alpha` under white glass (no factor, no clamp); the accent otherwise.
    ZembFlatPaint holeOrAccent(qreal alpha) const;
};
