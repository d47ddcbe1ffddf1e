/*
 * Paints one fixed vector emblem per product of this family, in coordinates of a 100-unit grid
 * whose y axis points down. The entry point at the end maps the identity to one routine and runs
 * it with the caller's painter and tone; the routines share no state. Every routine layers shapes
 * from back to front, and that order carries meaning: under white glass a cut-out erases what is
 * already on the canvas, so a hole must follow the body it pierces and precede any dot set inside
 * it.
 */
#include "ZembKit/ui/Emblem/ZembEmblemArtworkSystemNet.hpp"

#include <QPainter>

#include "ZembKit/ui/Emblem/ZembFlatDraw.hpp"

namespace {

using namespace ZembFlatDraw;
using Tone = ZembEmblemTone;

// Corners lie straight above, right, below and left of the centre, so the radius is half the
// diagonal and not half a side: diamond(50, 50, 14) spans 36 to 64 both ways.
QPainterPath diamond(qreal centreX, qreal centreY, qreal radius) {
    return polygon({{centreX, centreY - radius}, {centreX + radius, centreY}, {centreX, centreY + radius},
                    {centreX - radius, centreY}});
}

// Angles run clockwise from three o'clock, so the arcs sweep 235 and 70 degrees. That leaves gaps
// of 25 degrees (20 to 45) and 30 degrees (280 to 310), which the round caps narrow.
void drawZembClean(QPainter& p, const Tone& t) {
    stroke(p, arc(50, 50, 25, 45, 280), t.primary(), 5);
    stroke(p, arc(50, 50, 25, -50, 20), t.accent(), 5);
    fill(p, diamond(50, 50, 14), t.primary());
    // Has to follow the larger diamond, since under white glass it is a hole through it.
    fill(p, diamond(50, 50, 6), t.cutout(1));
}

void drawVidoREV(QPainter& p, const Tone& t) {
    // One pass sets a pin on all four sides, at the same three offsets.
    for (qreal at : {38.0, 50.0, 62.0}) {
        stroke(p, line(at, 20, at, 28), t.mid(), 3.4);
        stroke(p, line(at, 72, at, 80), t.mid(), 3.4);
        stroke(p, line(20, at, 28, at), t.mid(), 3.4);
        stroke(p, line(72, at, 80, at), t.mid(), 3.4);
    }
    // The pins end at 28 and their caps reach 29.7, while the body starts at 27. Painting it
    // afterwards covers those ends.
    fill(p, roundedRect(27, 27, 46, 46, 8), t.primary());
    fill(p, roundedRect(39, 39, 22, 22, 4), t.onPrimaryAccent());
}

// The accent dot sits on the trace's upper peak, its third point (42, 37). Move the two together.
void drawZembPulse(QPainter& p, const Tone& t) {
    fill(p, circle(50, 50, 28), t.soft());
    stroke(p, circle(50, 50, 28), t.primary(), 3);
    stroke(p, polyline({{25, 52}, {36, 52}, {42, 37}, {50, 65}, {56, 46}, {60, 52}, {75, 52}}), t.primary(), 3.6);
    fill(p, circle(42, 37, 4.6), t.accent());
}

void drawZembKill(QPainter& p, const Tone& t) {
    QPainterPath octagon;
    for (int k = 0; k < 8; ++k) {
        // The 22.5 degree offset turns the octagon so that flat edges, not corners, face up, down
        // and sideways. Corners 0 and 7, at 22.5 and 337.5 degrees, share x = 76.8 and form the
        // upright right edge.
        const QPointF corner = onCircle(50, 50, 29, 22.5 + 45 * k);
        k == 0 ? octagon.moveTo(corner) : octagon.lineTo(corner);
    }
    octagon.closeSubpath();
    fill(p, octagon, t.primary());
    // Both strokes remove everything they touch, so the centre, which is crossed twice, looks the
    // same as the arms. With a partial alpha it would show as a stronger patch.
    stroke(p, line(40, 40, 60, 60), t.cutout(1), 5.5);
    stroke(p, line(60, 40, 40, 60), t.cutout(1), 5.5);
}

void drawZembVolt(QPainter& p, const Tone& t) {
    const QPainterPath body = roundedRect(20, 32, 54, 36, 8);
    fill(p, body, t.soft());
    stroke(p, body, t.primary(), 3.4);
    // The outline is 3.4 wide and centred on the body's edge at 74, so it reaches 75.7 and meets
    // this cap at 75 without a gap.
    fill(p, roundedRect(75, 42, 6, 16, 2.5), t.primary());
    fill(p, polygon({{53, 35}, {37, 54}, {48, 54}, {44, 66}, {61, 46}, {50, 46}, {56, 35}}), t.primaryOrAccent());
}

void drawZembDisplay(QPainter& p, const Tone& t) {
    fill(p, roundedRect(34, 22, 44, 32, 6), t.mid());
    const QPainterPath front = roundedRect(22, 32, 46, 34, 7);
    // Clears a 2.5 unit margin out of the rear panel under white glass, where the two translucent
    // whites would otherwise run together. It belongs after the rear panel and before the front
    // one; under a flat tone it does nothing.
    halo(p, front, 2.5, t);
    fill(p, front, t.primary());
    stroke(p, circle(45, 49, 6.5), t.cutout(1), 2.6);
    // Fits inside the ring, whose inner edge is at 6.5 - 1.3 = 5.2, so the dot stays clear of it.
    fill(p, circle(45, 49, 3), t.accent());
    fill(p, bar(33, 71, 24, 5), t.primaryAlpha(0.8));
}

void drawZembInput(QPainter& p, const Tone& t) {
    // The radius of 15 is half the width of 30, which turns both ends into half circles.
    fill(p, roundedRect(24, 24, 30, 52, 15), t.primary());
    stroke(p, line(39, 24, 39, 31), t.cutout(0.5), 2);
    fill(p, roundedRect(37, 32, 4, 11, 2), t.onPrimaryAccent());
    // Both arcs share the centre (56, 42) and open around angle 0, so they bulge to the right,
    // away from the body.
    stroke(p, arc(56, 42, 10, -50, 50), t.accent(), 3.4);
    stroke(p, arc(56, 42, 18, -45, 45), t.mid(), 3.4);
}

// Four tiles of 26 units with a gutter of 4: 22 to 48 and 52 to 78 on both axes. The strong alphas
// mark the first and last tile, the faint 0.36 the other two.
void drawZembAgentBrowser(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 26, 26, 5), t.primary());
    fill(p, bar(26, 26.5, 18, 4), t.cutout(0.55));
    fill(p, roundedRect(52, 22, 26, 26, 5), t.primaryAlpha(0.36));
    fill(p, roundedRect(22, 52, 26, 26, 5), t.primaryAlpha(0.36));
    fill(p, roundedRect(52, 52, 26, 26, 5), t.accentAlpha(0.95));
    fill(p, circle(65, 65, 5), t.cutout(0.65));
}

void drawZembRemote(QPainter& p, const Tone& t) {
    // The frame goes first because its soft fill would otherwise tint the arrows.
    displayFrame(p, t);
    stroke(p, line(34, 38, 64, 38), t.primary(), 3.4);
    stroke(p, polyline({{58, 32.5}, {64, 38}, {58, 43.5}}), t.primary(), 3.4);
    // The lower arrow runs the other way, from 66 back to 36, and its head opens to the right
    // accordingly.
    stroke(p, line(66, 51, 36, 51), t.accent(), 3.4);
    stroke(p, polyline({{42, 45.5}, {36, 51}, {42, 56.5}}), t.accent(), 3.4);
}

void drawZembLink(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 27, 26, 46, 6), t.primary());
    fill(p, bar(29, 63, 12, 4), t.cutout(0.75));
    // The arcs reach x = 58 and 65, plus half the stroke, so they end short of the bar that starts
    // at 70.
    stroke(p, arc(50, 50, 8, -45, 45), t.accent(), 3);
    stroke(p, arc(50, 50, 15, -45, 45), t.accent(), 3);
    fill(p, roundedRect(70, 30, 10, 40, 4), t.mid());
}

// Three quarter circles share the corner (27, 73). From -90 (straight up) to 0 (right), the outer
// one runs from (27, 27) to (73, 73).
void drawZembBeam(QPainter& p, const Tone& t) {
    stroke(p, arc(27, 73, 46, -90, 0), t.mid(), 5);
    stroke(p, arc(27, 73, 34, -90, 0), t.primary(), 5);
    stroke(p, arc(27, 73, 22, -90, 0), t.accent(), 5);
    fill(p, circle(27, 73, 6), t.primary());
}

void drawZembNet(QPainter& p, const Tone& t) {
    stroke(p, line(50, 44, 50, 76), t.primary(), 4);
    stroke(p, line(40, 77, 60, 77), t.primary(), 4);
    // The left arcs mirror the right ones about x = 50: an angle a on the right becomes 180 - a on
    // the left, so -40 to 40 turns into 140 to 220.
    stroke(p, arc(50, 38, 13, 140, 220), t.accent(), 3.4);
    stroke(p, arc(50, 38, 13, -40, 40), t.accent(), 3.4);
    stroke(p, arc(50, 38, 22, 145, 215), t.mid(), 3.4);
    stroke(p, arc(50, 38, 22, -35, 35), t.mid(), 3.4);
    fill(p, circle(50, 38, 6), t.primaryOrAccent());
}

// Worked example: the split shield with a linked row of three nodes.
void drawZembDNS(QPainter& p, const Tone& t) {
    splitShield(p, t);
    // The link runs between the centres of the outer nodes, (38, 49) and (62, 49), so the discs
    // cover its ends.
    stroke(p, line(38, 49, 62, 49), t.cutout(1), 3.4);
    fill(p, ellipse(33.5, 44.5, 9, 9), t.cutout(1));
    fill(p, ellipse(57.5, 44.5, 9, 9), t.cutout(1));
    // Clears a wider disc first, leaving a rim of 2.6 units around the accent dot that then fills
    // its middle. Both are centred on (50, 49).
    fill(p, ellipse(42.6, 41.6, 14.8, 14.8), t.cutout(1));
    fill(p, ellipse(45.2, 44.2, 9.6, 9.6), t.accent());
}

void drawZembProxy(QPainter& p, const Tone& t) {
    fill(p, circle(46, 46, 24), t.soft());
    stroke(p, circle(46, 46, 24), t.primary(), 3);
    stroke(p, line(22, 46, 70, 46), t.primary(), 2.6);
    // As tall as the circle (22 to 70) and centred on it, so it touches the circle at top and
    // bottom.
    stroke(p, ellipse(35, 22, 22, 48), t.primary(), 2.6);
    const QPainterPath badge = diamond(68, 68, 12);
    // The badge overlaps the ring's lower right. This margin detaches it under white glass and
    // must come between the globe and the badge.
    halo(p, badge, 2.5, t);
    fill(p, badge, t.accent());
    fill(p, circle(68, 68, 3.5), t.cutout(1));
}

void drawZembTor(QPainter& p, const Tone& t) {
    fill(p, wholeShield(), t.primary());
    // Under white glass the requested 0.7 becomes 0.805 and the 0.9 below is capped at 1, so the
    // inner ring is cut deeper than the outer one.
    stroke(p, ellipse(37, 35, 26, 30), t.cutout(0.7), 2.6);
    stroke(p, ellipse(42.5, 41.5, 15, 18), t.cutout(0.9), 2.6);
    fill(p, circle(50, 51, 3.6), t.onPrimaryAccent());
}

void drawZembDownloader(QPainter& p, const Tone& t) {
    stroke(p, polyline({{37, 22}, {50, 31}, {63, 22}}), t.accent(), 4);
    // Stops one unit above the chevron's tip at (50, 63), so the round cap merges into it.
    stroke(p, line(50, 33, 50, 62), t.primary(), 5);
    stroke(p, polyline({{38, 51}, {50, 63}, {62, 51}}), t.primary(), 5);
    fill(p, bar(26, 70, 48, 7), t.mid());
}

// Two opposed arrows: primary points down at x = 41, accent points up at x = 59. Each chevron's
// middle point is the end of its shaft.
void drawZembTorrent(QPainter& p, const Tone& t) {
    fill(p, circle(50, 50, 28), t.soft());
    stroke(p, circle(50, 50, 28), t.primary(), 3);
    stroke(p, line(41, 35, 41, 64), t.primary(), 4);
    stroke(p, polyline({{34, 57}, {41, 64}, {48, 57}}), t.primary(), 4);
    stroke(p, line(59, 65, 59, 36), t.accent(), 4);
    stroke(p, polyline({{52, 43}, {59, 36}, {66, 43}}), t.accent(), 4);
}

void drawZembMan(QPainter& p, const Tone& t) {
    fill(p, polygon({{22, 49}, {78, 24}, {46, 58}}), t.primary());
    fill(p, polygon({{46, 58}, {78, 24}, {58, 76}}), t.mid());
    // Follows the edge shared by both facets, from (46, 58) to (78, 24), one unit short at each
    // end. It opens the fold between them, so it needs both facets in place.
    stroke(p, line(47, 57, 77, 25), t.cutout(1), 2);
    stroke(p, line(22, 67, 33, 61), t.accent(), 3.4);
    stroke(p, line(27, 77, 38, 71), t.accent(), 3.4);
}

void drawZembTerm(QPainter& p, const Tone& t) {
    const QPainterPath window = roundedRect(20, 24, 60, 52, 8);
    fill(p, window, t.soft());
    stroke(p, window, t.stroke(), 1.6);
    stroke(p, polyline({{31, 40}, {41, 48}, {31, 56}}), t.primary(), 4.4);
    fill(p, bar(46, 55, 17, 4.6), t.accent());
}

// Slabs 16 high at a pitch of 20 leave gaps of 4. The radius of 8 is half their height and rounds
// the ends fully.
void drawZembDB(QPainter& p, const Tone& t) {
    fill(p, roundedRect(24, 22, 52, 16, 8), t.primary());
    fill(p, roundedRect(24, 42, 52, 16, 8), t.mid());
    fill(p, roundedRect(24, 62, 52, 16, 8), t.primary());
    fill(p, circle(34, 30, 3), t.cutout(1));
    fill(p, circle(34, 50, 3), t.cutout(1));
    fill(p, bar(30, 68, 22, 4), t.onPrimaryAccent());
}

void drawZembServe(QPainter& p, const Tone& t) {
    // With y pointing down, -90 is straight up, so -150 to -30 is a 120 degree arch above the
    // boxes.
    stroke(p, arc(50, 42, 10, -150, -30), t.accent(), 3.4);
    stroke(p, arc(50, 42, 19, -150, -30), t.mid(), 3.4);
    fill(p, roundedRect(22, 46, 56, 14, 5), t.primary());
    fill(p, roundedRect(22, 64, 56, 14, 5), t.mid());
    fill(p, circle(30, 53, 2.8), t.onPrimaryAccent());
    fill(p, circle(30, 71, 2.8), t.cutout(1));
    fill(p, bar(50, 51.3, 22, 3.4), t.cutout(0.75));
    fill(p, bar(50, 69.3, 22, 3.4), t.cutout(0.65));
}

void drawZembPass(QPainter& p, const Tone& t) {
    splitShield(p, t);
    // Circle and wedge overlap between y = 47 and 50.8. Uniting them gives one outline, so the
    // overlap is filled whichever way the two paths run.
    fill(p, circle(50, 44, 6.8).united(polygon({{47.2, 47}, {52.8, 47}, {55, 62}, {45, 62}})), t.cutout(1));
    fill(p, circle(50, 44, 3), t.accent());
}

// Three faces meet at (50, 48), each with its own alpha to tell them apart. White glass has only
// white to work with, so its right face drops to 0.38 where a flat tone uses the accent.
void drawZembContainer(QPainter& p, const Tone& t) {
    fill(p, polygon({{50, 22}, {76, 35}, {50, 48}, {24, 35}}), t.primary());
    fill(p, polygon({{24, 35}, {50, 48}, {50, 78}, {24, 65}}), t.primaryAlpha(t.isWhiteGlass ? 0.65 : 0.72));
    fill(p, polygon({{50, 48}, {76, 35}, {76, 65}, {50, 78}}), t.isWhiteGlass ? t.primaryAlpha(0.38) : t.accentAlpha(0.92));
    // Both slats fall 8 units over 16, the slope of the right face's top edge (13 over 26), and so
    // lie in its perspective.
    stroke(p, line(55, 55, 71, 47), t.cutout(0.65), 2.6);
    stroke(p, line(55, 65, 71, 57), t.cutout(0.65), 2.6);
}

void drawZembDisk(QPainter& p, const Tone& t) {
    fill(p, roundedRect(20, 30, 60, 40, 8), t.primary());
    // The 0.9 exceeds 1 after the white-glass factor and is capped, so this triangle is a full
    // hole, while the bar below keeps a little of the body.
    fill(p, polygon({{50, 36}, {60, 46}, {40, 46}}), t.cutout(0.9));
    fill(p, bar(40, 49, 20, 4), t.cutout(0.75));
    fill(p, bar(26, 60, 30, 4), t.onPrimaryAccent());
    fill(p, circle(70, 62, 3), t.cutout(1));
}

void drawZembGit(QPainter& p, const Tone& t) {
    stroke(p, line(36, 30, 36, 70), t.primary(), 4);
    QPainterPath branch;
    branch.moveTo(36, 62);
    // Leaves the trunk at (36, 62) and ends at (64, 38), under the rim of the accent commit's disc
    // (centre 32, radius 8).
    branch.cubicTo(36, 48, 64, 52, 64, 38);
    stroke(p, branch, t.accent(), 4);
    const struct {
        qreal x, y;
        ZembFlatPaint paint;
    } commits[] = {{36, 28, t.primary()}, {36, 72, t.primary()}, {64, 32, t.accent()}};
    for (const auto& commit : commits) {
        fill(p, circle(commit.x, commit.y, 8), commit.paint);
        // Cut last, disc by disc: the trunk ends at 30 and 70, inside the holes around 28 and 72,
        // and would show in them if drawn later.
        fill(p, circle(commit.x, commit.y, 3.4), t.cutout(1));
    }
}

// The joints are staggered: the upper course splits at 50, the next at 38 and 62. The highlighted
// brick fits between those two joints and between the courses at 40 and 56.
void drawZembWall(QPainter& p, const Tone& t) {
    fill(p, wholeShield(), t.primary());
    stroke(p, line(28, 40, 72, 40), t.cutout(1), 2.2);
    stroke(p, line(30, 56, 70, 56), t.cutout(1), 2.2);
    stroke(p, line(50, 24, 50, 40), t.cutout(1), 2.2);
    stroke(p, line(38, 40, 38, 56), t.cutout(1), 2.2);
    stroke(p, line(62, 40, 62, 56), t.cutout(1), 2.2);
    fill(p, roundedRect(41.5, 43.5, 17, 9, 2), t.holeOrAccent(0.5));
}

void drawZembVM(QPainter& p, const Tone& t) {
    fill(p, bar(28, 71, 44, 7), t.mid());
    const QPainterPath screen = roundedRect(20, 22, 60, 44, 8);
    // The screen ends at 66 and its margin at 68.5, so the foot, which starts at 71, stays whole.
    halo(p, screen, 2.5, t);
    fill(p, screen, t.primary());
    fill(p, roundedRect(30, 30, 40, 28, 5), t.cutout(1));
    fill(p, roundedRect(42, 38, 16, 12, 3), t.accent());
}

void drawZembPhone(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 38, 52, 7), t.mid());
    // Starts at x = 48 while the rear device runs to 60, so they overlap by 12 units; the halo
    // widens the cleared area to 45.5.
    const QPainterPath phone = roundedRect(48, 30, 30, 48, 7);
    halo(p, phone, 2.5, t);
    fill(p, phone, t.primary());
    fill(p, bar(58, 34.5, 10, 3), t.cutout(0.75));
    stroke(p, circle(63, 69, 4.2), t.cutout(1), 2.2);
    fill(p, circle(63, 69, 1.8), t.accent());
}

void drawZembRescue(QPainter& p, const Tone& t) {
    stroke(p, circle(50, 50, 22), t.primary(), 10.5);
    // Each segment spans 34 degrees plus its round caps. At 11 wide it overlaps the 10.5 ring by a
    // quarter unit on both sides, so no thin edge of the ring is left beside it.
    for (qreal angle : {-90.0, 90.0, 180.0, 0.0})
        stroke(p, arc(50, 50, 22, angle - 17, angle + 17), t.holeOrAccent(0.62), 11);
}

void drawZembSMART(QPainter& p, const Tone& t) {
    fill(p, roundedRect(20, 26, 60, 48, 8), t.primary());
    stroke(p, circle(37, 45, 9.5), t.cutout(0.42), 3);
    // Starts at 51, clear of the circle, which ends at 46.5 plus half its stroke.
    stroke(p, polyline({{51, 45}, {57, 45}, {61, 37}, {65, 53}, {69, 45}, {74, 45}}), t.cutout(1), 2.6);
    fill(p, bar(26, 62, 26, 5), t.onPrimaryAccent());
    fill(p, circle(71, 64.5, 3), t.cutout(1));
}

void drawZembVPN(QPainter& p, const Tone& t) {
    splitShield(p, t);
    // Centred on x = 50, it bridges the gap between the shield's halves, so it bites into both.
    fill(p, diamond(50, 49, 10.5), t.onPrimaryAccent());
}

void drawZembBackup(QPainter& p, const Tone& t) {
    fill(p, wholeShield(), t.primary());
    stroke(p, arc(50, 48, 13, -50, 225), t.cutout(0.92), 3.4);
    // The arc runs clockwise and ends at 225 degrees; adding 90 gives the direction of travel
    // there. The head therefore points along 315, up and to the right, from about (40.8, 38.8).
    fill(p, arrowhead(onCircle(50, 48, 13, 225), 225 + 90, 6.5, 5), t.cutout(0.92));
    stroke(p, polyline({{50, 40}, {50, 48}, {56, 51}}), t.cutout(1), 2.8);
    fill(p, circle(50, 48, 2.6), t.accent());
}

void drawZembShield(QPainter& p, const Tone& t) {
    fill(p, wholeShield(), t.primary());
    // The two arcs sweep 270 and 90 degrees and together close the circle; the second picks out
    // the upper right quarter.
    stroke(p, arc(50, 48, 14, 0, 270), t.cutout(0.95), 3.4);
    stroke(p, arc(50, 48, 14, 270, 360), t.onPrimaryAccent(), 3.4);
    for (qreal angle : {0.0, 90.0, 180.0, 270.0})
        stroke(p, polyline({onCircle(50, 48, 6.5, angle), onCircle(50, 48, 9, angle)}), t.cutout(1), 2);
    stroke(p, polyline({{50, 48}, onCircle(50, 48, 10, -45)}), t.cutout(1), 2.6);
    // The hub's hole comes after the hand, whose inner end it swallows, and before the dot that
    // sits in it.
    fill(p, circle(50, 48, 4.2), t.cutout(1));
    fill(p, circle(50, 48, 2.2), t.primaryOrAccent());
}

}  // namespace

// Picks the routine first and draws once at the end, so an identity outside the family leaves the
// painter untouched. A new emblem needs both a routine and a case here.
bool ZembEmblemArtworkSystemNet::draw(ZembAppIdentity app, QPainter& painter, const ZembEmblemTone& tone) {
    using Id = ZembAppIdentity;
    void (*routine)(QPainter&, const Tone&) = nullptr;
    switch (static_cast<Id::Value>(app)) {
    case Id::zembClean: routine = drawZembClean; break;
    case Id::vidoREV: routine = drawVidoREV; break;
    case Id::zembPulse: routine = drawZembPulse; break;
    case Id::zembKill: routine = drawZembKill; break;
    case Id::zembVolt: routine = drawZembVolt; break;
    case Id::zembDisplay: routine = drawZembDisplay; break;
    case Id::zembInput: routine = drawZembInput; break;
    case Id::zembAgentBrowser: routine = drawZembAgentBrowser; break;
    case Id::zembRemote: routine = drawZembRemote; break;
    case Id::zembLink: routine = drawZembLink; break;
    case Id::zembBeam: routine = drawZembBeam; break;
    case Id::zembNet: routine = drawZembNet; break;
    case Id::zembDNS: routine = drawZembDNS; break;
    case Id::zembProxy: routine = drawZembProxy; break;
    case Id::zembTor: routine = drawZembTor; break;
    case Id::zembDownloader: routine = drawZembDownloader; break;
    case Id::zembTorrent: routine = drawZembTorrent; break;
    case Id::zembMan: routine = drawZembMan; break;
    case Id::zembTerm: routine = drawZembTerm; break;
    case Id::zembDB: routine = drawZembDB; break;
    case Id::zembServe: routine = drawZembServe; break;
    case Id::zembPass: routine = drawZembPass; break;
    case Id::zembContainer: routine = drawZembContainer; break;
    case Id::zembDisk: routine = drawZembDisk; break;
    case Id::zembGit: routine = drawZembGit; break;
    case Id::zembWall: routine = drawZembWall; break;
    case Id::zembVM: routine = drawZembVM; break;
    case Id::zembPhone: routine = drawZembPhone; break;
    case Id::zembRescue: routine = drawZembRescue; break;
    case Id::zembSMART: routine = drawZembSMART; break;
    case Id::zembVPN: routine = drawZembVPN; break;
    case Id::zembBackup: routine = drawZembBackup; break;
    case Id::zembShield: routine = drawZembShield; break;
    // Leaving here keeps the null pointer from being called below; every other case sets a
    // routine.
    default: return false;
    }
    routine(painter, tone);
    return true;
}
