/*
 * Derives every emblem paint from two colours and the white-glass flag. Artwork asks for a role,
 * such as body, highlight or hole, and the flag decides here whether that becomes a colour or an
 * erasing cut-out, so the drawing code seldom has to branch itself.
 */
#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"

#include <algorithm>

namespace {

// Replaces the alpha instead of multiplying it: white glass at 0.98 asked for 0.46 gives 0.46. An
// invalid colour is returned unchanged.
QColor withAlpha(QColor colour, qreal alpha) {
    if (!colour.isValid())
        return colour;
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace

const ZembEmblemTone& ZembEmblemTone::whiteGlass() {
    static const ZembEmblemTone tone{QColor::fromRgbF(1, 1, 1, 0.98f), QColor::fromRgbF(1, 1, 1, 0.72f), true};
    return tone;
}

QColor ZembEmblemTone::flatTint() { return QColor(238, 241, 247); }

ZembFlatPaint ZembEmblemTone::primary() const { return ZembFlatPaint::color(primaryColor); }

ZembFlatPaint ZembEmblemTone::accent() const { return ZembFlatPaint::color(accentColor); }

ZembFlatPaint ZembEmblemTone::mid() const { return primaryAlpha(0.46); }

ZembFlatPaint ZembEmblemTone::soft() const { return primaryAlpha(isWhiteGlass ? 0.16 : 0.11); }

ZembFlatPaint ZembEmblemTone::stroke() const { return primaryAlpha(isWhiteGlass ? 0.42 : 0.28); }

ZembFlatPaint ZembEmblemTone::primaryAlpha(qreal alpha) const { return ZembFlatPaint::color(withAlpha(primaryColor, alpha)); }

ZembFlatPaint ZembEmblemTone::accentAlpha(qreal alpha) const { return ZembFlatPaint::color(withAlpha(accentColor, alpha)); }

ZembFlatPaint ZembEmblemTone::cutout(qreal alpha) const {
    // Under white glass 0.4 becomes 0.46 and is raised to 0.55, 0.75 becomes 0.8625, and 0.9
    // exceeds 1 and is capped.
    if (isWhiteGlass)
        return ZembFlatPaint::cutout(std::min(std::max(alpha * 1.15, 0.55), 1.0));
    return ZembFlatPaint::color(withAlpha(flatTint(), alpha));
}

ZembFlatPaint ZembEmblemTone::onPrimaryAccent() const {
    return isWhiteGlass ? ZembFlatPaint::cutout(0.86) : accent();
}

ZembFlatPaint ZembEmblemTone::primaryOrAccent() const { return isWhiteGlass ? primary() : accent(); }

ZembFlatPaint ZembEmblemTone::midOrAccent() const { return isWhiteGlass ? mid() : accent(); }

ZembFlatPaint ZembEmblemTone::holeOrAccent(qreal alpha) const {
    return isWhiteGlass ? ZembFlatPaint::cutout(alpha) : accent();
}
