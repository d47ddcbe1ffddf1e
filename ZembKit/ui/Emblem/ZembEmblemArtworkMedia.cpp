/*
 * Paints the media emblems as flat shapes in fixed coordinates centred on (50, 50). Each routine
 * works from back to front with paints taken from the tone, so the order of the calls decides what
 * covers what. Two emblems need a pair of extra colours under a flat tone; mixedColours derives
 * these from the primary colour, or falls back on fixed ones when the primary is very light.
 * Nothing is kept between calls, and the routines that move or clip the painter restore it
 * themselves.
 */
#include "ZembKit/ui/Emblem/ZembEmblemArtworkMedia.hpp"

#include <QPainter>
#include <array>

#include "ZembKit/ui/Emblem/ZembFlatDraw.hpp"

namespace {

using namespace ZembFlatDraw;
using Tone = ZembEmblemTone;

// Input for mixedColours, filled by position in the two callers, so the field order matters. The
// bright pair is returned as it stands; the weights apply only when the primary colour is dark
// enough to be mixed.
struct Mix {
    std::array<float, 3> fallback;  // when the primary colour has fewer than three components
    QColor brightFirst, brightSecond;
    qreal firstWeight, secondWeight;  // of the primary colour against the light tint
};

// A colour's red, green and blue. Qt keeps every valid colour convertible to RGB, so the
// colour without three components (a grey of two components elsewhere) is the invalid one.
bool rgbComponents(const QColor& colour, std::array<float, 3>& out) {
    // Leaves `out` untouched on failure. mixedColours relies on this: it loads the fallback first
    // and ignores the result.
    if (!colour.isValid())
        return false;
    const QColor rgb = colour.toRgb();
    out = {rgb.redF(), rgb.greenF(), rgb.blueF()};
    return true;
}

// Returns the two extra colours for a tone. The primary's luma decides: white gives 1.0, above
// 0.72, and takes the fixed bright pair; the fallback (0.17, 0.21, 0.54) gives about 0.24 and is
// mixed with the light tint.
std::pair<QColor, QColor> mixedColours(const Tone& tone, const Mix& mix) {
    std::array<float, 3> c = mix.fallback;
    rgbComponents(tone.primaryColor, c);
    const double luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    if (luma > 0.72)
        return {mix.brightFirst, mix.brightSecond};
    const QColor tint = ZembEmblemTone::flatTint();
    const std::array<double, 3> t = {tint.redF(), tint.greenF(), tint.blueF()};
    // Linear mix per channel, always opaque. With weight 0.6, a primary channel of 0.5 and a tint
    // channel of 1, the result is 0.6 × 0.5 + 0.4 × 1 = 0.7.
    auto blend = [&](qreal weight) {
        return QColor::fromRgbF(static_cast<float>(weight * c[0] + (1 - weight) * t[0]),
                                static_cast<float>(weight * c[1] + (1 - weight) * t[1]),
                                static_cast<float>(weight * c[2] + (1 - weight) * t[2]), 1);
    };
    return {blend(mix.firstWeight), blend(mix.secondWeight)};
}

}  // namespace

namespace ZembEmblemArtworkMedia {

std::pair<QColor, QColor> gameStudioColours(const ZembEmblemTone& tone) {
    // The second weight is the smaller one, so the second colour lies nearer to the light tint
    // than the first.
    return mixedColours(tone, {{0.17f, 0.21f, 0.54f}, QColor(95, 134, 194), QColor(66, 98, 150), 0.6, 0.42});
}

std::pair<QColor, QColor> tvColours(const ZembEmblemTone& tone) {
    // Here the weights run the other way: the second colour keeps more of the primary, 0.56
    // against 0.44.
    return mixedColours(tone, {{0.15f, 0.18f, 0.51f}, QColor(112, 144, 196), QColor(126, 156, 206), 0.44, 0.56});
}

// The two peaks overlap between x 47 and 59 at their base, so the fainter one is laid over the
// stronger. Both go on after the body they mark.
void drawZembView(QPainter& p, const Tone& t) {
    fill(p, roundedRect(20, 26, 60, 48, 8), t.primary());
    fill(p, polygon({{25, 69}, {42, 45}, {59, 69}}), t.cutout(0.88));
    fill(p, polygon({{47, 69}, {61, 52}, {75, 69}}), t.cutout(0.54));
    fill(p, circle(64, 39, 5.5), t.onPrimaryAccent());
}

// Four corner brackets with arms 13 long, mirrored about 50: 22 pairs with 78 and 35 with 65.
// Moving one means moving its mirror image too.
void drawZembShot(QPainter& p, const Tone& t) {
    stroke(p, polyline({{22, 35}, {22, 22}, {35, 22}}), t.primary(), 4.2);
    stroke(p, polyline({{65, 22}, {78, 22}, {78, 35}}), t.primary(), 4.2);
    stroke(p, polyline({{78, 65}, {78, 78}, {65, 78}}), t.primary(), 4.2);
    stroke(p, polyline({{35, 78}, {22, 78}, {22, 65}}), t.primary(), 4.2);
    fill(p, circle(50, 50, 14), t.mid());
    fill(p, circle(50, 50, 5.5), t.primaryOrAccent());
}

// Worked example: a camera aperture with six blades.
void drawZembCam(QPainter& p, const Tone& t) {
    fill(p, ellipse(24, 24, 52, 52), t.primary());
    for (int k = 0; k < 6; ++k) {
        // Each blade ends 48 degrees further round than it starts, which gives the slant: for k =
        // 1 it runs from 60 to 108 degrees. It starts at radius 10.5, the rim of the disc painted
        // next, and stops at 25.5, just inside the body's radius of 26.
        const qreal a = k * 60.0, b = a + 48;
        stroke(p, polyline({onCircle(50, 50, 10.5, a), onCircle(50, 50, 25.5, b)}), t.cutout(1), 2.6);
    }
    fill(p, ellipse(39.5, 39.5, 21, 21), t.cutout(1));
    // Radius 6.5 inside the 10.5 disc leaves a ring 4 wide.
    fill(p, ellipse(43.5, 43.5, 13, 13), t.accent());
}

// Both clip rows run from 22 to 78 with a gap of 3, cut at different places: 48 to 51 above, 40 to
// 43 below. The playhead comes last to lie over the clips; its bar and the tip of its triangle
// share x 59.
void drawZembCut(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 27, 26, 12, 3), t.primary());
    fill(p, roundedRect(51, 27, 27, 12, 3), t.primaryAlpha(0.38));
    fill(p, roundedRect(22, 43, 18, 12, 3), t.primaryAlpha(0.32));
    fill(p, roundedRect(43, 43, 35, 12, 3), t.primary());
    fill(p, roundedRect(22, 60, 56, 16, 4), t.primaryAlpha(0.24));
    fill(p, roundedRect(57.5, 24, 3, 56, 1.5), t.primaryOrAccent());
    fill(p, polygon({{52, 18}, {66, 18}, {59, 27}}), t.primaryOrAccent());
}

void drawZembPlay(QPainter& p, const Tone& t) {
    fill(p, roundedRect(20, 24, 60, 50, 8), t.primary());
    fill(p, polygon({{44, 33}, {59, 43}, {44, 53}}), t.cutout(1));
    fill(p, bar(28, 62, 44, 4.4), t.cutout(0.45));
    // Same start and height as the track beneath it, but 24 of its 44 units long, so the track
    // shows on beyond it.
    fill(p, bar(28, 62, 24, 4.4), t.onPrimaryAccent());
}

// Two arcs of 130 degrees, the second being the first turned by 180. Each arrowhead sits on the
// end of its arc and is turned 90 degrees past that angle, along the tangent, so it points the way
// the arc runs. Changing an end angle means changing it in the arrowhead call too.
void drawZembConvert(QPainter& p, const Tone& t) {
    stroke(p, arc(50, 50, 25, 200, 330), t.primary(), 4.4);
    fill(p, arrowhead(onCircle(50, 50, 25, 330), 330 + 90, 8, 6.5), t.primary());
    stroke(p, arc(50, 50, 25, 20, 150), t.mid(), 4.4);
    fill(p, arrowhead(onCircle(50, 50, 25, 150), 150 + 90, 8, 6.5), t.mid());
    fill(p, polygon({{50, 39}, {61, 50}, {50, 61}, {39, 50}}), t.accent());
}

void drawZembPDF(QPainter& p, const Tone& t) {
    foldedSheet(p, t);
    fill(p, bar(34, 47, 30, 4.2), t.cutout(0.55));
    fill(p, bar(34, 56, 23, 4.2), t.cutout(0.55));
    fill(p, bar(34, 65, 28, 4.2), t.cutout(0.55));
}

// The pages mirror each other about x 50, with a gap of 4 for the spine: x 21 matches 79, 48
// matches 52 and the control point 36 matches 64. The bookmark is painted last, over the right
// page, and its notch is the raised middle point at (67, 45).
void drawZembRead(QPainter& p, const Tone& t) {
    QPainterPath left;
    left.moveTo(21, 27);
    left.quadTo(36, 25, 48, 31);
    left.lineTo(48, 77);
    left.quadTo(36, 71, 21, 73);
    left.closeSubpath();
    fill(p, left, t.primary());
    QPainterPath right;
    right.moveTo(52, 31);
    right.quadTo(64, 25, 79, 27);
    right.lineTo(79, 73);
    right.quadTo(64, 71, 52, 77);
    right.closeSubpath();
    fill(p, right, t.mid());
    fill(p, bar(27, 40, 16, 3.6), t.cutout(0.7));
    fill(p, bar(27, 48, 13, 3.6), t.cutout(0.55));
    fill(p, bar(27, 56, 16, 3.6), t.cutout(0.55));
    fill(p, polygon({{63, 28.5}, {71, 27.5}, {71, 49}, {67, 45}, {63, 49}}), t.primaryOrAccent());
}

void drawZembMixer(QPainter& p, const Tone& t) {
    const qreal columns[] = {30, 50, 70};
    // Tops of the fills in y, so a smaller number is a higher level. The track ends at 78: level
    // 34 gives a fill 44 tall, level 58 one of 20.
    const qreal levels[] = {48, 34, 58};
    const ZembFlatPaint fills[] = {t.accent(), t.primaryAlpha(0.8), t.accent()};
    for (int i = 0; i < 3; ++i) {
        const qreal x = columns[i] - 4;
        fill(p, roundedRect(x, 22, 8, 56, 4), t.primaryAlpha(0.24));
        fill(p, roundedRect(x, levels[i], 8, 78 - levels[i], 4), fills[i]);
        // The knob is 8 tall and starts 4 above the level, so it is centred on the top edge of the
        // fill and hides it.
        fill(p, roundedRect(columns[i] - 9, levels[i] - 4, 18, 8, 4), t.primary());
    }
}

// The right note is the left one raised by 5. Each head ends flush with its stem's right edge: 25
// + 19 = 39 + 5 = 44, and 51 + 19 = 65 + 5 = 70.
void drawZembMusic(QPainter& p, const Tone& t) {
    fill(p, roundedRect(39, 28, 5, 40, 2.5), t.primary());
    fill(p, roundedRect(65, 23, 5, 40, 2.5), t.primary());
    fill(p, polygon({{39, 27}, {70, 20}, {70, 30}, {39, 37}}), t.accent());
    fill(p, ellipse(25, 62, 19, 14), t.primary());
    fill(p, ellipse(51, 57, 19, 14), t.primary());
}

void drawZembVoice(QPainter& p, const Tone& t) {
    fill(p, roundedRect(40, 20, 20, 34, 10), t.primary());
    // The half circle opens upwards around the capsule; its lowest point is 42 + 17 = 59, where
    // the stem starts.
    stroke(p, arc(50, 42, 17, 0, 180), t.mid(), 3.6);
    stroke(p, line(50, 59, 50, 72), t.primary(), 3.6);
    stroke(p, line(40, 74, 60, 74), t.primary(), 4);
    fill(p, roundedRect(22, 32, 5, 20, 2.5), t.accent());
    fill(p, roundedRect(73, 32, 5, 20, 2.5), t.accent());
}

void drawZembWave(QPainter& p, const Tone& t) {
    const qreal heights[] = {18, 32, 48, 26, 40, 22, 12};
    const ZembFlatPaint paints[] = {t.mid(), t.primary(), t.primary(), t.mid(), t.primary(), t.mid(), t.mid()};
    // Bars 5.5 wide at a pitch of 8.5, centred on y 50, run from 21.5 to 78. The loop bound has to
    // match the length of both arrays.
    for (int i = 0; i < 7; ++i)
        fill(p, roundedRect(21.5 + i * 8.5, 50 - heights[i] / 2, 5.5, heights[i], 2.75), paints[i]);
    // Stands in the middle of the gap between the third bar, ending at 44, and the fourth,
    // starting at 47.
    stroke(p, line(45.5, 21, 45.5, 79), t.primaryOrAccent(), 1.8);
}

void drawZembCanvas(QPainter& p, const Tone& t) {
    QPainterPath curve;
    curve.moveTo(26, 72);
    // The control points (30, 36) and (70, 64) are also the centres of the two accent dots, and
    // the end points are the centres of the two squares. Change them together, or the handles no
    // longer belong to the curve.
    curve.cubicTo(30, 36, 70, 64, 74, 28);
    stroke(p, curve, t.primary(), 4);
    stroke(p, line(30, 36, 70, 64), t.mid(), 2.2);
    fill(p, circle(30, 36, 5), t.accent());
    fill(p, circle(70, 64, 5), t.accent());
    fill(p, roundedRect(20.5, 66.5, 11, 11, 2.5), t.primary());
    fill(p, roundedRect(68.5, 22.5, 11, 11, 2.5), t.primary());
}

void drawZembDesign(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 26, 26, 5), t.mid());
    fill(p, roundedRect(52, 22, 26, 26, 5), t.accent());
    fill(p, roundedRect(52, 52, 26, 26, 5), t.mid());
    p.save();
    p.translate(50, 50);
    p.rotate(-45);
    // The ruler is laid out around the origin and turned 45 degrees anticlockwise about the
    // centre. This band is 2.5 larger on each side than the ruler above it and separates it from
    // the squares beneath.
    fill(p, roundedRect(-34, -10.5, 68, 21, 5.5), t.cutout(1));
    fill(p, roundedRect(-31.5, -8, 63, 16, 4), t.primary());
    for (int i = 0; i < 5; ++i) {
        const qreal x = -20 + 10 * i;
        // Ticks hang from the ruler's edge at -8: those with an even index are 7 long, the others
        // 4.5.
        stroke(p, line(x, -8, x, i % 2 == 0 ? -1 : -3.5), t.cutout(0.88), 2.2);
    }
    p.restore();
}

void drawZembPhoto(QPainter& p, const Tone& t) {
    fill(p, roundedRect(36, 23, 22, 12, 4), t.mid());
    fill(p, roundedRect(20, 30, 60, 44, 9), t.primary());
    // Discs of radius 15, 11 and 4.5 on one centre; each leaves a ring of the one beneath, the
    // outer ring being 4 wide.
    fill(p, circle(50, 53, 15), t.cutout(1));
    fill(p, circle(50, 53, 11), t.primary());
    fill(p, circle(50, 53, 4.5), t.onPrimaryAccent());
    fill(p, circle(70, 39, 3), t.onPrimaryAccent());
}

void drawZembGameStudio(QPainter& p, const Tone& t) {
    ZembFlatPaint first = t.mid(), second = t.primaryAlpha(0.28);
    if (!t.isWhiteGlass) {
        const auto [one, two] = gameStudioColours(t);
        first = ZembFlatPaint::color(one);
        second = ZembFlatPaint::color(two);
    }
    // A regular hexagon of radius 29, corners up and down, as an isometric block.
    const QPointF top = onCircle(50, 50, 29, -90), upperRight = onCircle(50, 50, 29, -30),
                  lowerRight = onCircle(50, 50, 29, 30), bottom = onCircle(50, 50, 29, 90),
                  lowerLeft = onCircle(50, 50, 29, 150), upperLeft = onCircle(50, 50, 29, 210), centre(50, 50);
    // The block's top face is the rhombus top, upperRight, centre, upperLeft, and this is its
    // middle, (50, 35.5). Halving the distance from here to each corner gives the inner rhombus,
    // for example (50, 21) to (50, 28.25).
    const QPointF topCentre = (top + centre) / 2;
    auto inner = [&](QPointF corner) { return topCentre + (corner - topCentre) / 2; };
    const QPointF innerTop = inner(top), innerRight = inner(upperRight), innerBottom = inner(centre),
                  innerLeft = inner(upperLeft);
    const QPointF drop(0, 5);
    // The fall of the edge from upperLeft to centre, 14.5 / 25.11 or about 0.58. onEdge follows
    // that edge from a given point, so it suits the left half; the right half rises instead and
    // subtracts 3 × slope at x 53.
    const qreal slope = (centre.y() - upperLeft.y()) / (centre.x() - upperLeft.x());
    auto onEdge = [&](QPointF from, qreal x) { return QPointF(x, from.y() + (x - from.x()) * slope); };

    // Four quadrilaterals form the frame between outer and inner rhombus, and the accent fills the
    // inside. Below them come a rim 5 deep, two strips 3 wide beside the front edge, and the two
    // side faces.
    fill(p, polygon({top, upperRight, innerRight, innerTop}), first);
    fill(p, polygon({upperRight, centre, innerBottom, innerRight}), first);
    fill(p, polygon({centre, upperLeft, innerLeft, innerBottom}), first);
    fill(p, polygon({upperLeft, top, innerTop, innerLeft}), first);
    fill(p, polygon({innerTop, innerRight, innerBottom, innerLeft}), t.accent());
    fill(p, polygon({upperLeft, centre, centre + drop, upperLeft + drop}), second);
    fill(p, polygon({centre, upperRight, upperRight + drop, centre + drop}), second);
    fill(p, polygon({onEdge(upperLeft + drop, 47), centre + drop, bottom, onEdge(lowerLeft, 47)}), second);
    fill(p, polygon({centre + drop, QPointF(53, centre.y() + drop.y() - 3 * slope), QPointF(53, bottom.y() - 3 * slope), bottom}),
         first);
    fill(p, polygon({upperLeft + drop, onEdge(upperLeft + drop, 47), onEdge(lowerLeft, 47), lowerLeft}), t.primary());
    fill(p, polygon({QPointF(53, centre.y() + drop.y() - 3 * slope), upperRight + drop, lowerRight,
                     QPointF(53, bottom.y() - 3 * slope)}),
         t.primary());
}

void drawZembTV(QPainter& p, const Tone& t) {
    ZembFlatPaint first = t.mid(), second = t.mid();
    if (!t.isWhiteGlass) {
        const auto [one, two] = tvColours(t);
        first = ZembFlatPaint::color(one);
        second = ZembFlatPaint::color(two);
    }
    p.save();
    // Cuts the aerial strokes off at y 36, which the set painted afterwards covers from y 34.
    // Intersecting keeps a clip the caller has set, and the restore lifts this one before the body
    // is drawn.
    p.setClipRect(QRectF(0, 0, 100, 36), Qt::IntersectClip);
    stroke(p, line(50, 36, 36, 19), first, 3.4);
    stroke(p, line(50, 36, 64, 19), first, 3.4);
    p.restore();
    fill(p, roundedRect(20, 34, 60, 40, 8), t.primary());
    fill(p, roundedRect(26, 40, 34, 28, 5), t.cutout(1));
    fill(p, polygon({{39, 47}, {49, 54}, {39, 61}}), t.primary());
    fill(p, circle(70, 46, 3.6), t.onPrimaryAccent());
    for (qreal y : {54.0, 58.5, 63.0})
        fill(p, bar(65.5, y, 9, 2.4), t.cutout(0.55));
    fill(p, bar(34, 76.5, 32, 4), second);
}

}  // namespace ZembEmblemArtworkMedia
