/*
 * Paints the productivity emblems and offers a single entry, draw(), which maps an identity to its
 * routine and reports whether there was one. The routines are private to the file and share one
 * signature, so that a function pointer can hold the choice. Each paints from back to front, in
 * fixed coordinates around (50, 50), with paints taken from the tone. Where one shape lies on
 * another, a halo call or a wider cutout stroke often comes between them, and it has to keep that
 * place in the order.
 */
#include "ZembKit/ui/Emblem/ZembEmblemArtworkProductivity.hpp"

#include <QPainter>

#include "ZembKit/ui/Emblem/ZembFlatDraw.hpp"

namespace {

using namespace ZembFlatDraw;
using Tone = ZembEmblemTone;

// Tiles filling the square from 22 to 78 with gaps of 4; the wide and narrow ones swap sides
// between the rows.
void drawZembDesk(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 34, 26, 5), t.primary());
    fill(p, bar(26, 27, 18), t.cutout(0.65));
    fill(p, roundedRect(60, 22, 18, 26, 5), t.accent());
    fill(p, roundedRect(22, 52, 18, 26, 5), t.mid());
    fill(p, roundedRect(44, 52, 34, 26, 5), t.mid());
    fill(p, bar(48, 57, 18), t.cutout(0.65));
}

// Three overlapping layers, back sheet, front sheet, then badge. The arrow's shaft and its head
// meet at (74, 32), so both lines change together.
void drawZembShuttle(QPainter& p, const Tone& t) {
    fill(p, roundedRect(32, 26, 42, 34, 7), t.mid());
    fill(p, roundedRect(22, 38, 44, 38, 7), t.primary());
    fill(p, bar(29, 49, 28), t.cutout(0.75));
    fill(p, bar(29, 58, 20), t.cutout(0.6));
    fill(p, roundedRect(56, 20, 24, 24, 7), t.accent());
    stroke(p, polyline({{62, 32}, {74, 32}}), t.cutout(1), 3);
    stroke(p, polyline({{69, 27}, {74, 32}, {69, 37}}), t.cutout(1), 3);
}

void drawZembScrub(QPainter& p, const Tone& t) {
    fill(p, circle(48, 52, 22), t.soft());
    stroke(p, circle(48, 52, 22), t.primary(), 3.4);
    fill(p, circle(48, 52, 11), t.mid());
    fill(p, circle(48, 52, 4.5), t.primary());
    // The same line is stroked twice: 9 wide in cutout, then 3.6 wide in colour, which leaves a
    // margin of 2.7 on each side between the stroke and the disc.
    stroke(p, line(26, 78, 76, 24), t.cutout(1), 9);
    stroke(p, line(26, 78, 76, 24), t.primaryOrAccent(), 3.6);
}

// Trays of width 32, 44 and 56, each centred on x 50, so every step widens by 6 on both sides.
void drawZembSorter(QPainter& p, const Tone& t) {
    fill(p, roundedRect(34, 22, 32, 13, 4), t.primaryAlpha(0.28));
    fill(p, roundedRect(28, 39, 44, 15, 5), t.mid());
    fill(p, roundedRect(22, 58, 56, 20, 6), t.primary());
    fill(p, bar(40, 65.5, 20, 5), t.onPrimaryAccent());
}

void drawZembRelabel(QPainter& p, const Tone& t) {
    // One path serves both fill and outline, so the two cannot drift apart.
    const QPainterPath field = roundedRect(22, 22, 56, 22, 6);
    fill(p, field, t.soft());
    stroke(p, field, t.primary(), 2.6);
    fill(p, bar(29, 30.5, 22, 5), t.primary());
    fill(p, roundedRect(55, 27, 3.2, 12, 1.6), t.accent());
    fill(p, roundedRect(22, 52, 56, 9, 4.5), t.primary());
    fill(p, roundedRect(22, 67, 38, 9, 4.5), t.mid());
    fill(p, roundedRect(64, 67, 12, 9, 3), t.accent());
}

void drawZembStash(QPainter& p, const Tone& t) {
    fill(p, roundedRect(39, 20, 22, 16, 4), t.mid());
    stroke(p, line(50, 39, 50, 58), t.primaryOrAccent(), 3.6);
    stroke(p, polyline({{42, 50}, {50, 58}, {58, 50}}), t.primaryOrAccent(), 3.6);
    // Left open on purpose of the shape: without closeSubpath the stroke draws sides, rounded
    // corners and floor but no lid, and the arrow can drop in from above.
    QPainterPath tray;
    tray.moveTo(24, 52);
    tray.lineTo(24, 70);
    tray.quadTo(24, 78, 32, 78);
    tray.lineTo(68, 78);
    tray.quadTo(76, 78, 76, 70);
    tray.lineTo(76, 52);
    stroke(p, tray, t.primary(), 4.4);
}

void drawZembLaunch(QPainter& p, const Tone& t) {
    // Top left corners of the outer squares. At 18 wide they cover 22 to 40 and 60 to 78, and the
    // centre square spans 41 to 59 between them.
    for (QPointF corner : {QPointF(22, 22), QPointF(60, 22), QPointF(22, 60), QPointF(60, 60)})
        stroke(p, roundedRect(corner.x(), corner.y(), 18, 18, 5), t.primary(), 3);
    const QPainterPath centre = roundedRect(41, 41, 18, 18, 5);
    fill(p, centre, t.midOrAccent());
    stroke(p, centre, t.primary(), 3);
}

void drawZembClip(QPainter& p, const Tone& t) {
    fill(p, roundedRect(26, 25, 48, 54, 7), t.primary());
    const QPainterPath clip = roundedRect(38, 19, 24, 12, 4);
    // Goes after the page and before the clip, using the clip's own path; in another order it
    // would not sit between the two.
    halo(p, clip, 2, t);
    fill(p, clip, t.accent());
    fill(p, bar(45, 23, 10), t.cutout(0.85));
    fill(p, bar(34, 42, 32), t.cutout(0.7));
    fill(p, bar(34, 52, 26), t.cutout(0.55));
    fill(p, bar(34, 62, 30), t.cutout(0.55));
}

void drawZembPad(QPainter& p, const Tone& t) {
    fill(p, roundedRect(24, 22, 52, 56, 8), t.primary());
    fill(p, bar(31, 31, 30), t.cutout(0.75));
    fill(p, bar(31, 40, 22), t.cutout(0.55));
    stroke(p, polyline({{31, 54}, {34.5, 57.5}, {40, 51}}), t.cutout(0.9), 2.8);
    // The first tick moved down by 12; keep the two in step.
    stroke(p, polyline({{31, 66}, {34.5, 69.5}, {40, 63}}), t.cutout(0.9), 2.8);
    fill(p, roundedRect(56, 60, 13, 11, 3), t.onPrimaryAccent());
}

void drawZembNotePlus(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 46, 52, 8), t.primary());
    fill(p, bar(29, 32, 30), t.cutout(0.72));
    fill(p, bar(29, 41, 24), t.cutout(0.56));
    fill(p, bar(29, 50, 28), t.cutout(0.56));
    // The badge reaches beyond the page's lower right corner, to 79 on both axes. Its plus has
    // arms of 6.5 from the same centre, (66, 66), so moving the badge means moving both lines.
    const QPainterPath badge = circle(66, 66, 13);
    halo(p, badge, 2.5, t);
    fill(p, badge, t.accent());
    stroke(p, line(66, 59.5, 66, 72.5), t.cutout(1), 3.4);
    stroke(p, line(59.5, 66, 72.5, 66), t.cutout(1), 3.4);
}

void drawZembFind(QPainter& p, const Tone& t) {
    // The handle goes first so that the ring covers its inner end: (60, 60) is about 21.2 from the
    // lens centre, within the ring's stroke from 17.75 to 22.25.
    stroke(p, line(60, 60, 75, 75), t.primary(), 8);
    fill(p, circle(45, 45, 20), t.soft());
    stroke(p, circle(45, 45, 20), t.primary(), 4.5);
    stroke(p, arc(45, 45, 12, 195, 255), t.accent(), 3);
}

void drawZembFlow(QPainter& p, const Tone& t) {
    QPainterPath upper;
    upper.moveTo(30, 50);
    // The first control point is level with the start and the second with the end, so the branch
    // leaves and arrives horizontally. The lower branch mirrors it about y 50.
    upper.cubicTo(50, 50, 50, 30, 68, 30);
    QPainterPath lower;
    lower.moveTo(30, 50);
    lower.cubicTo(50, 50, 50, 70, 68, 70);
    stroke(p, upper, t.mid(), 3.4);
    stroke(p, lower, t.mid(), 3.4);
    // Nodes come after the lines to cover their ends: the curve stops at x 68, inside the disc
    // that spans 62 to 78.
    fill(p, circle(29, 50, 8.5), t.primary());
    fill(p, circle(70, 30, 8), t.accent());
    fill(p, circle(70, 70, 8), t.primary());
}

// The tall panel matches the two stacked ones: 24 + 4 + 24 = 52.
void drawZembStage(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 24, 31, 52, 6), t.primary());
    fill(p, roundedRect(57, 24, 21, 24, 5), t.accent());
    fill(p, roundedRect(57, 52, 21, 24, 5), t.mid());
}

// Each card sits 6 further left and 10 lower than the one behind it, and the paint grows stronger
// towards the front.
void drawZembTab(QPainter& p, const Tone& t) {
    fill(p, roundedRect(34, 20, 44, 34, 6), t.primaryAlpha(0.26));
    fill(p, roundedRect(28, 30, 44, 36, 6), t.mid());
    fill(p, roundedRect(22, 40, 44, 38, 6), t.primary());
    fill(p, bar(28, 47, 14, 5), t.onPrimaryAccent());
    fill(p, bar(28, 58, 30), t.cutout(0.7));
}

void drawZembPop(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 56, 22, 11), t.primary());
    // The tail starts at y 42, 2 above the bubble's lower edge, so the overlap leaves no seam.
    fill(p, polygon({{43, 42}, {57, 42}, {50, 51}}), t.primary());
    fill(p, circle(37, 33, 3.4), t.cutout(1));
    fill(p, circle(50, 33, 3.4), t.onPrimaryAccent());
    fill(p, circle(63, 33, 3.4), t.cutout(1));
    fill(p, bar(26, 59, 48, 7), t.mid());
    fill(p, bar(26, 70, 30, 7), t.accent());
}

void drawZembNotch(QPainter& p, const Tone& t) {
    const QPainterPath screen = roundedRect(20, 26, 60, 40, 7);
    fill(p, screen, t.soft());
    stroke(p, screen, t.primary(), 3);
    // Starts at 24.5, the outer edge of the 3-wide outline centred on y 26, so the notch is flush
    // with the top of the frame.
    fill(p, roundedRect(37, 24.5, 26, 10, 4.5), t.primary());
    fill(p, circle(43.5, 29.5, 2.2), t.onPrimaryAccent());
    fill(p, bar(48.5, 28, 10, 3), t.cutout(0.85));
    fill(p, bar(34, 71, 32, 5), t.mid());
}

void drawZembFocus(QPainter& p, const Tone& t) {
    fill(p, roundedRect(44, 19, 12, 6, 2), t.primary());
    fill(p, circle(50, 53, 24), t.soft());
    stroke(p, circle(50, 53, 24), t.mid(), 3.4);
    // Runs 125 degrees clockwise from the top, about a third of the dial. It follows the same
    // circle as the ring and is wider, 4.6 against 3.4, so it covers the ring there. The hub is
    // painted last to hide where the hands meet.
    stroke(p, arc(50, 53, 24, -90, 35), t.primaryOrAccent(), 4.6);
    stroke(p, line(50, 53, 50, 39), t.primary(), 3.4);
    stroke(p, line(50, 53, 60, 58), t.primary(), 3.4);
    fill(p, circle(50, 53, 4), t.accent());
}

// Worked example: two task cards with a three-row checklist and a check badge.
void drawZembTask(QPainter& p, const Tone& t) {
    fill(p, roundedRect(29, 21, 48, 52, 8), t.mid());
    // The halos are given shapes of their own here, not grown outlines.
    if (t.isWhiteGlass)
        fill(p, roundedRect(21, 27, 50, 52, 9), ZembFlatPaint::cutout(1));
    // One unit smaller on each side than the halo shape before it. The three rows on this card are
    // 13 apart, and each text bar shares its dot's centre line: 36.6 + 3.4 = 38 + 2 = 40.
    fill(p, roundedRect(22, 28, 48, 50, 8), t.primary());
    fill(p, ellipse(28.6, 36.6, 6.8, 6.8), t.onPrimaryAccent());
    fill(p, roundedRect(39, 38, 23, 4, 2), t.cutout(0.88));
    fill(p, ellipse(28.6, 49.6, 6.8, 6.8), t.cutout(0.75));
    fill(p, roundedRect(39, 51, 19, 4, 2), t.cutout(0.72));
    fill(p, ellipse(28.6, 62.6, 6.8, 6.8), t.cutout(0.55));
    fill(p, roundedRect(39, 64, 13, 4, 2), t.cutout(0.55));
    if (t.isWhiteGlass)
        fill(p, ellipse(54.5, 52.5, 29, 29), ZembFlatPaint::cutout(1));
    // Shares the centre (69, 67) with the halo ellipse, radius 12.2 against 14.5, which leaves a
    // rim of 2.3 under white glass.
    fill(p, ellipse(56.8, 54.8, 24.4, 24.4), t.accent());
    stroke(p, polyline({{63.5, 67.2}, {67.4, 71.2}, {75.2, 62.8}}), t.cutout(1), 3.4);
}

void drawZembWake(QPainter& p, const Tone& t) {
    // The handle is a full ring; the cup is painted over its left part, so only the right side
    // stays in view.
    stroke(p, circle(64, 52, 8), t.primary(), 4.4);
    QPainterPath cup;
    cup.moveTo(24, 40);
    cup.lineTo(64, 40);
    cup.lineTo(62, 62);
    cup.quadTo(61, 72, 51, 72);
    cup.lineTo(37, 72);
    cup.quadTo(27, 72, 26, 62);
    cup.closeSubpath();
    fill(p, cup, t.primary());
    for (qreal x : {33.0, 44.0, 55.0}) {
        QPainterPath steam;
        steam.moveTo(x, 34);
        // Control points 4 to the left and 4 to the right of x bend the line into an S that ends
        // straight above its start.
        steam.cubicTo(x - 4, 30, x + 4, 26, x, 21);
        stroke(p, steam, t.accent(), 3);
    }
    fill(p, bar(20, 75, 50, 5), t.mid());
}

// Two switches in opposite positions. Each knob centre is 12 from its end of the track, 66 from 78
// and 34 from 22, which matches the end radius of 12 and keeps the knob concentric with the
// rounding.
void drawZembTweak(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 24, 56, 24, 12), t.primary());
    fill(p, circle(66, 36, 8.5), t.cutout(1));
    fill(p, circle(66, 36, 5), t.accent());
    fill(p, roundedRect(22, 54, 56, 24, 12), t.primaryAlpha(0.32));
    fill(p, circle(34, 66, 8.5), t.cutout(1));
}

void drawZembTools(QPainter& p, const Tone& t) {
    p.save();
    stroke(p, line(30, 30, 64, 64), t.accent(), 5);
    fill(p, circle(68, 68, 7.5), t.accent());
    // Clears the crossing at (50, 50) before the second tool is drawn: 11 wide under a stroke of
    // 7, it leaves a gap of 2 on each side where the first tool passes beneath.
    stroke(p, line(44, 56, 56, 44), t.cutout(1), 11);
    stroke(p, line(31, 69, 60, 40), t.primary(), 7);
    fill(p, circle(65, 35, 11), t.primary());
    p.translate(65, 35);
    p.rotate(-45);
    // In the turned frame the slot points up and to the right. It reaches from -1 to 15, beyond
    // the head's radius of 11, so the jaw is open at the rim.
    fill(p, roundedRect(-1, -4.5, 16, 9, 3), t.cutout(1));
    p.restore();
}

void drawZembUpdate(QPainter& p, const Tone& t) {
    stroke(p, arc(50, 50, 24, -42, 242), t.primary(), 5);
    const QPointF end = onCircle(50, 50, 24, -42);
    // The head sits on the start of the arc, not its end, so it is turned 90 degrees back and
    // points against the direction of the arc's angles, into the gap of 76 degrees.
    fill(p, arrowhead(end, -42 - 90, 9, 7), t.primary());
    stroke(p, line(50, 62, 50, 38), t.accent(), 4.2);
    stroke(p, polyline({{42, 46}, {50, 38}, {58, 46}}), t.accent(), 4.2);
}

void drawZembZip(QPainter& p, const Tone& t) {
    fill(p, roundedRect(24, 22, 52, 16, 5), t.primary());
    fill(p, roundedRect(24, 42, 52, 16, 5), t.mid());
    fill(p, roundedRect(24, 62, 52, 16, 5), t.primary());
    // Runs from 18 to 82, 4 past the slabs at both ends, and is painted over all three.
    const QPainterPath strip = roundedRect(45, 18, 10, 64, 4);
    halo(p, strip, 2, t);
    fill(p, strip, t.accent());
    fill(p, roundedRect(46.5, 43, 7, 14, 3), t.cutout(1));
}

void drawZembMind(QPainter& p, const Tone& t) {
    // Six spokes, 60 degrees apart from the top. They are drawn before the nodes and the hub,
    // which cover their two ends.
    for (int k = 0; k < 6; ++k)
        stroke(p, polyline({{50, 50}, onCircle(50, 50, 24, -90 + 60 * k)}), t.mid(), 3);
    for (int k = 0; k < 6; ++k) {
        const QPointF node = onCircle(50, 50, 24, -90 + 60 * k);
        // Colours alternate round the circle: the top node is primary, the next one, at -30
        // degrees, is accent.
        fill(p, circle(node.x(), node.y(), 6), k % 2 == 0 ? t.primary() : t.accent());
    }
    fill(p, circle(50, 50, 10), t.primary());
    fill(p, circle(50, 50, 4), t.cutout(1));
}

void drawZembMail(QPainter& p, const Tone& t) {
    fill(p, roundedRect(32, 20, 36, 34, 4), t.midOrAccent());
    // The envelope starts at y 40 and hides the lower 14 units of the letter, which ends at 54.
    // Its halo therefore belongs between the two.
    const QPainterPath envelope = roundedRect(22, 40, 56, 38, 7);
    halo(p, envelope, 2.5, t);
    fill(p, envelope, t.primary());
    stroke(p, polyline({{26, 45}, {50, 61}, {74, 45}}), t.cutout(1), 3.4);
}

// A header above a grid of two columns, each 27 wide with a gap of 2, which fills 22 to 78 like
// the header.
void drawZembSheet(QPainter& p, const Tone& t) {
    fill(p, roundedRect(22, 22, 56, 12, 4), t.primary());
    fill(p, roundedRect(22, 38, 27, 18, 4), t.mid());
    fill(p, roundedRect(51, 38, 27, 18, 4), t.accent());
    fill(p, roundedRect(22, 60, 27, 18, 4), t.primaryAlpha(0.28));
    fill(p, roundedRect(51, 60, 27, 18, 4), t.mid());
}

void drawZembFinder(QPainter& p, const Tone& t) {
    // Tab and folder overlap from y 29 to 34. United into one path they are filled once, so a
    // translucent paint does not show twice there.
    fill(p, roundedRect(22, 22, 22, 12, 4).united(roundedRect(22, 29, 56, 46, 7)), t.mid());
    fill(p, roundedRect(22, 38, 27, 40, 6), t.primary());
    fill(p, roundedRect(51, 38, 27, 40, 6), t.primaryAlpha(0.75));
    fill(p, bar(56, 45, 13, 5), t.onPrimaryAccent());
    fill(p, bar(56, 55, 17), t.cutout(0.7));
}

void drawRivaVivu(QPainter& p, const Tone& t) {
    QPainterPath back = roundedRect(36, 20, 42, 30, 12);
    // Joins the tail to the bubble as one outline. For the front bubble this also gives the halo a
    // single path to work from, with no edge where the tail meets the body.
    back = back.united(polygon({{62, 46}, {76, 58}, {72, 44}}));
    fill(p, back, t.mid());
    QPainterPath front = roundedRect(22, 36, 46, 30, 12);
    front = front.united(polygon({{28, 60}, {24, 76}, {40, 64}}));
    halo(p, front, 2.5, t);
    fill(p, front, t.primary());
    fill(p, circle(34, 51, 3.2), t.cutout(0.88));
    fill(p, circle(45, 51, 3.2), t.onPrimaryAccent());
    fill(p, circle(56, 51, 3.2), t.cutout(0.88));
    const QPainterPath dot = circle(73, 25, 6.5);
    halo(p, dot, 2, t);
    fill(p, dot, t.accent());
}

}  // namespace

// Picks the routine for an identity and runs it. An identity with no case returns false before the
// painter is touched, so the caller can tell that nothing was drawn. A new emblem needs both its
// routine and a case here, as the default hides a forgotten one from the compiler's enum check.
bool ZembEmblemArtworkProductivity::draw(ZembAppIdentity app, QPainter& painter, const ZembEmblemTone& tone) {
    using Id = ZembAppIdentity;
    void (*routine)(QPainter&, const Tone&) = nullptr;
    switch (static_cast<Id::Value>(app)) {
    case Id::zembDesk: routine = drawZembDesk; break;
    case Id::zembShuttle: routine = drawZembShuttle; break;
    case Id::zembScrub: routine = drawZembScrub; break;
    case Id::zembSorter: routine = drawZembSorter; break;
    case Id::zembRelabel: routine = drawZembRelabel; break;
    case Id::zembStash: routine = drawZembStash; break;
    case Id::zembLaunch: routine = drawZembLaunch; break;
    case Id::zembClip: routine = drawZembClip; break;
    case Id::zembPad: routine = drawZembPad; break;
    case Id::zembNotePlus: routine = drawZembNotePlus; break;
    case Id::zembFind: routine = drawZembFind; break;
    case Id::zembFlow: routine = drawZembFlow; break;
    case Id::zembStage: routine = drawZembStage; break;
    case Id::zembTab: routine = drawZembTab; break;
    case Id::zembPop: routine = drawZembPop; break;
    case Id::zembNotch: routine = drawZembNotch; break;
    case Id::zembFocus: routine = drawZembFocus; break;
    case Id::zembTask: routine = drawZembTask; break;
    case Id::zembWake: routine = drawZembWake; break;
    case Id::zembTweak: routine = drawZembTweak; break;
    case Id::zembTools: routine = drawZembTools; break;
    case Id::zembUpdate: routine = drawZembUpdate; break;
    case Id::zembZip: routine = drawZembZip; break;
    case Id::zembMind: routine = drawZembMind; break;
    case Id::zembMail: routine = drawZembMail; break;
    case Id::zembSheet: routine = drawZembSheet; break;
    case Id::zembFinder: routine = drawZembFinder; break;
    case Id::rivaVivu: routine = drawRivaVivu; break;
    default: return false;
    }
    // Not null here: each case sets a routine, and the default has already returned.
    routine(painter, tone);
    return true;
}
