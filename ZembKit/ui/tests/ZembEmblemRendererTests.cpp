/*
 * Checks the emblem renderer at two levels: the cached images, bitmaps and PNG data it hands out,
 * and the drawing of single emblems through a QPainter. Emblems are drawn in grid units that
 * mapGrid() scales to the pixel size, and the helpers use the same mapping to find the pixel for a
 * grid point. A tone decides how holes look: white glass removes alpha, while a flat tone paints a
 * light tint or the accent instead. Many checks therefore draw the same emblem in both tones and
 * compare single pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>

#include "ZembKit/ui/Emblem/ZembEmblemArtworkMedia.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemRenderer.hpp"
#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"
#include "ZembKit/ui/Emblem/ZembFlatDraw.hpp"

namespace {

using Id = ZembAppIdentity;
using Renderer = ZembEmblemRenderer;

// Creates nothing: a QApplication must already exist when this is first called, because the
// instance pointer is dereferenced unchecked.
QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

class Emblems : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

// The fill is needed because a QImage built from a size starts with undefined pixels. Alpha checks
// would otherwise read leftovers.
QImage transparentImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The emblem drawn at `side` pixels in a tone over a background.
QImage drawn(Id app, int side, const ZembEmblemTone& tone, QColor background = Qt::transparent) {
    QImage image = transparentImage(side);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Has to come before the drawing, which works in grid units; without it the emblem would be
    // drawn at one pixel per unit whatever the side.
    Renderer::mapGrid(painter, side);
    Renderer::drawFlatEmblem(app, painter, tone);
    return image;
}

// Counts pixels with any alpha above zero, so faint ones count too. At 64 pixels the bounds are
// cut to 3 and 60, which gives a box of 57 by 57 pixels.
int opaquePixelsInContentBox(const QImage& image) {
    // The 60-unit content box covers 6 % to 94 % of the image.
    const int low = static_cast<int>(image.width() * 0.06), high = static_cast<int>(image.width() * 0.94);
    int count = 0;
    for (int y = low; y < high; ++y)
        for (int x = low; x < high; ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// Where a grid point lands in an n-pixel image.
QPoint gridPixel(qreal u, qreal v, int side) {
    // 60 grid units cover 88 % of the side, centred on grid point 50. At 100 pixels a unit is
    // about 1.467 pixels, so (50, 78.5) lands at x = 50 and y = 50 + 41.8, cut to 91.
    const qreal s = side * 0.88 / 60;
    return QPoint(static_cast<int>(side / 2.0 + s * (u - 50)), static_cast<int>(side / 2.0 + s * (v - 50)));
}

// The flat tone shared by the tests below: an indigo primary and a cyan accent, far enough apart
// to tell in a single pixel which one was painted.
const ZembEmblemTone flatIndigo = ZembEmblemTone::flatLight(QColor(0x2B, 0x3A, 0x8A), QColor(0x38, 0xE8, 0xFF));

}  // namespace

TEST_F(Emblems, ImageSizesKeysAndClamping) {
    // imagePoints is the point size the image must report, which differs from the requested one
    // when that is too small or not finite.
    struct Row {
        qreal points, scale;
        int pixels;
        qreal imagePoints;
    };
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN(), infinity = std::numeric_limits<qreal>::infinity();
    // Pixels are points times scale, rounded: 20.25 at 2 is 40.5 and gives 41. Results below 16
    // pixels become 16, as for 10 at 1. A scale of 5 counts as 3, so 12 points give 36 pixels, and
    // a NaN scale also counts as 3. Points that are NaN or infinite count as 10. The huge size is
    // cut in pixels only and keeps its point size.
    const Row rows[] = {
        {10, 1, 16, 10},      {20.25, 2, 41, 20.25}, {28, 2, 56, 28},   {4, 1, 16, 10},  {12, 0.5, 16, 12},
        {12, 5, 36, 12},      {nan, 2, 20, 10},      {20, nan, 60, 20}, {infinity, 2, 20, 10},
        {1e12, 3, Renderer::maxPixelSize, 1e12},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Renderer::pixelSize(row.points, row.scale), row.pixels) << row.points << " @" << row.scale;
        const auto image = Renderer::image(Id::zembDNS, row.points, row.scale, false);
        EXPECT_EQ(image->image.width(), row.pixels);
        EXPECT_EQ(image->image.height(), row.pixels);
        EXPECT_DOUBLE_EQ(image->pointSize, row.imagePoints);
        // The tolerance is relative, because the sizes run from 10 to 1e12 and an absolute one
        // could not suit both ends.
        EXPECT_NEAR(image->image.deviceIndependentSize().width(), row.imagePoints, 1e-6 * row.imagePoints);
    }
    EXPECT_EQ(Renderer::cacheKey(Id::zembDNS, 56, false), "zembdns_56_glass");
    EXPECT_EQ(Renderer::cacheKey(Id::zembPDF, 16, true), "zembpdf_16_tpl");
}

TEST_F(Emblems, CacheServesRepeatsKeepsPointSizesAndDropsTheOldest) {
    const auto first = Renderer::image(Id::zembCam, 30, 2, false);
    // Comparing the returned handles tells whether it is the same cached object; comparing their
    // image members, as further down, tells whether the pixels match.
    EXPECT_EQ(Renderer::image(Id::zembCam, 30, 2, false), first) << "served from the cache";
    // The same 40 pixels asked at another point size is another image of that point size.
    const auto twenty = Renderer::image(Id::zembTask, 20, 2, false);
    // 20 points at scale 2 and 40 points at scale 1 both need 40 pixels. Serving one for the other
    // would give an image that lays out at the wrong size.
    const auto forty = Renderer::image(Id::zembTask, 40, 1, false);
    EXPECT_NE(twenty, forty);
    EXPECT_DOUBLE_EQ(twenty->pointSize, 20);
    EXPECT_DOUBLE_EQ(forty->pointSize, 40);
    EXPECT_EQ(twenty->image, forty->image) << "same pixels";

    const auto glass = Renderer::image(Id::zembWall, 24, 2, false);
    const auto tpl = Renderer::image(Id::zembWall, 24, 2, true);
    EXPECT_NE(glass, tpl);
    EXPECT_FALSE(glass->isTemplate);
    EXPECT_TRUE(tpl->isTemplate);
    EXPECT_EQ(glass->image, tpl->image) << "templates differ only in their flag";

    // 256 newer images push the first out.
    for (int i = 0; i < Renderer::cacheCapacity; ++i)
        Renderer::image(Id::zembDesk, 10 + i, 1, false);
    // The redrawn image would have the same pixels as before, so only the different handle shows
    // that the first entry was dropped.
    EXPECT_NE(Renderer::image(Id::zembCam, 30, 2, false), first);
}

TEST_F(Emblems, PngDataIsExactOrNothing) {
    const auto png = Renderer::pngData(Id::zembDNS, 48);
    ASSERT_TRUE(png);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*png, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(48, 48));
    // The decoder may pick another pixel format, so the image is converted before the comparison.
    // PNG is lossless, so equality can be exact.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), Renderer::makeBitmap(Id::zembDNS, 48));
    EXPECT_TRUE(Renderer::pngData(Id::zembDNS, 3)) << "no clamping for an explicit pixel size";
    // Zero, a negative size, one pixel above the limit and the largest int must all give no data,
    // whereas image() clamps its sizes.
    for (int bad : {0, -5, Renderer::maxPixelSize + 1, std::numeric_limits<int>::max()})
        EXPECT_FALSE(Renderer::pngData(Id::zembDNS, bad)) << bad;
}

TEST_F(Emblems, GridMapsTheContentBoxToEightyEightPercent) {
    QImage image = transparentImage(100);
    QPainter painter(&image);
    Renderer::mapGrid(painter, 100);
    // 100 * 0.88 / 60 is about 1.467 pixels per unit, and 30 units left of the centre make 44
    // pixels: 50 - 44 = 6.
    EXPECT_EQ(painter.transform().map(QPointF(20, 20)), QPointF(6, 6));
    EXPECT_EQ(painter.transform().map(QPointF(80, 80)), QPointF(94, 94));
    EXPECT_EQ(painter.transform().map(QPointF(50, 50)), QPointF(50, 50));
}

// Fills an 8 by 8 image with a cutout paint and reads a pixel in the middle, away from the edges.
TEST_F(Emblems, CutoutsRemoveAlphaUnderWhiteGlassAndTintUnderAFlatTone) {
    struct Row {
        qreal asked;
        double removed;
    };
    // The rows fit a factor of 1.15 with bounds of 0.55 and 1: 0.6 becomes 0.69 and 0.5 becomes
    // 0.575, while 0.3 would give 0.345 and is raised, and 0.9 would give 1.035 and is capped.
    const Row rows[] = {{0.6, 0.69}, {0.3, 0.55}, {0.9, 1.0}, {0.5, 0.575}};
    for (const Row& row : rows) {
        QImage image = transparentImage(8);
        image.fill(Qt::white);
        QPainter painter(&image);
        ZembFlatDraw::fill(painter, ZembFlatDraw::roundedRect(0, 0, 8, 8, 0), ZembEmblemTone::whiteGlass().cutout(row.asked));
        painter.end();
        // White starts at alpha 255, so a removal of 0.69 leaves about 79. The tolerance of 1
        // allows for rounding to whole alpha steps.
        EXPECT_NEAR(qAlpha(image.pixel(4, 4)), 255 * (1 - row.removed), 1) << row.asked;
    }
    EXPECT_EQ(ZembEmblemTone::whiteGlass().onPrimaryAccent(), ZembFlatPaint::cutout(0.86));
    EXPECT_EQ(ZembEmblemTone::whiteGlass().holeOrAccent(0.5), ZembFlatPaint::cutout(0.5));

    QImage flat = transparentImage(8);
    QPainter painter(&flat);
    // Here the image starts transparent, so what is read back is the paint itself: the tint at
    // exactly the asked 0.6, without the stronger removal used under glass.
    ZembFlatDraw::fill(painter, ZembFlatDraw::roundedRect(0, 0, 8, 8, 0), flatIndigo.cutout(0.6));
    painter.end();
    const QColor tint = flat.pixelColor(4, 4);
    EXPECT_NEAR(tint.alpha(), 0.6 * 255, 1);
    EXPECT_NEAR(tint.red(), 0xEE, 1);
    EXPECT_NEAR(tint.green(), 0xF1, 1);
    EXPECT_NEAR(tint.blue(), 0xF7, 1);
}

TEST_F(Emblems, TonePaints) {
    const ZembEmblemTone& glass = ZembEmblemTone::whiteGlass();
    EXPECT_TRUE(glass.isWhiteGlass);
    EXPECT_NEAR(glass.primaryColor.alphaF(), 0.98, 1e-3);
    EXPECT_NEAR(glass.accentColor.alphaF(), 0.72, 1e-3);
    struct Row {
        const char* name;
        ZembFlatPaint paint;
        double alpha;
    };
    // Mid has the same alpha in both tones, while soft and stroke are weaker in the flat one: 0.11
    // against 0.16 and 0.28 against 0.42.
    const Row rows[] = {
        {"mid", glass.mid(), 0.46},        {"soft", glass.soft(), 0.16},       {"stroke", glass.stroke(), 0.42},
        {"flat mid", flatIndigo.mid(), 0.46}, {"flat soft", flatIndigo.soft(), 0.11},
        {"flat stroke", flatIndigo.stroke(), 0.28}, {"accentAlpha", glass.accentAlpha(0.3), 0.3},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.paint.kind, ZembFlatPaint::Kind::color) << row.name;
        EXPECT_NEAR(row.paint.colour.alphaF(), row.alpha, 1e-3) << row.name;
    }
    // Paints that would be a hole or the primary under glass all fall back to the accent in a flat
    // tone.
    EXPECT_EQ(flatIndigo.onPrimaryAccent(), flatIndigo.accent());
    EXPECT_EQ(flatIndigo.holeOrAccent(0.62), flatIndigo.accent());
    EXPECT_EQ(flatIndigo.primaryOrAccent(), flatIndigo.accent());
    EXPECT_EQ(glass.midOrAccent(), glass.mid());
}

TEST_F(Emblems, EveryProductDrawsAndNothingElseDoes) {
    for (Id app : Id::allCases()) {
        for (const ZembEmblemTone* tone : {&ZembEmblemTone::whiteGlass(), &flatIndigo}) {
            QImage image = transparentImage(64);
            QPainter painter(&image);
            Renderer::mapGrid(painter, 64);
            EXPECT_TRUE(Renderer::drawFlatEmblem(app, painter, *tone)) << app.caseName();
            painter.end();
            // 200 of the 3249 pixels in the box is a low bar: it catches an emblem that draws next
            // to nothing without depending on its exact shape.
            EXPECT_GT(opaquePixelsInContentBox(image), 200) << app.caseName();
        }
    }
    // Values cast into the enum that name no product must be refused with false and leave the
    // image untouched.
    for (int outside : {79, 120, 255}) {
        QImage image = transparentImage(64);
        QPainter painter(&image);
        Renderer::mapGrid(painter, 64);
        EXPECT_FALSE(Renderer::drawFlatEmblem(static_cast<Id::Value>(outside), painter, flatIndigo));
        painter.end();
        EXPECT_EQ(opaquePixelsInContentBox(image), 0);
    }
}

TEST_F(Emblems, RoutinesLeaveThePainterAsTheyFoundIt) {
    for (Id app : Id::allCases()) {
        for (const ZembEmblemTone* tone : {&ZembEmblemTone::whiteGlass(), &flatIndigo}) {
            QImage image = transparentImage(40);
            QPainter painter(&image);
            Renderer::mapGrid(painter, 40);
            // Clip, pen, brush and opacity are set to unusual values, so that a routine which
            // resets the painter to its defaults is noticed as well as one that forgets to restore
            // it.
            painter.setClipRect(QRectF(5, 5, 90, 90));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setPen(QPen(Qt::red, 2));
            painter.setBrush(Qt::green);
            painter.setOpacity(0.9);
            const QTransform transform = painter.transform();
            // Read after the transform is set, because clipPath() is given in logical coordinates;
            // a changed transform would alter it too.
            const QPainterPath clip = painter.clipPath();
            Renderer::drawFlatEmblem(app, painter, *tone);
            EXPECT_EQ(painter.transform(), transform) << app.caseName();
            EXPECT_TRUE(painter.hasClipping()) << app.caseName();
            EXPECT_EQ(painter.clipPath(), clip) << app.caseName();
            EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver) << app.caseName();
            EXPECT_EQ(painter.pen(), QPen(Qt::red, 2)) << app.caseName();
            EXPECT_EQ(painter.brush(), QBrush(Qt::green)) << app.caseName();
            EXPECT_DOUBLE_EQ(painter.opacity(), 0.9) << app.caseName();
        }
    }
}

// The background is opaque, so a pixel below alpha 255 can only come from a paint that removes
// alpha. A single one fails the test.
TEST_F(Emblems, AFlatToneMakesNoHoles) {
    for (Id app : Id::allCases()) {
        const QImage image = drawn(app, 48, flatIndigo, QColor(200, 200, 200));
        int holes = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                holes += qAlpha(image.pixel(x, y)) != 255;
        EXPECT_EQ(holes, 0) << app.caseName();
    }
}

TEST_F(Emblems, GameStudioAndTvColoursFollowThePrimary) {
    // The channels may be off by 1 because mixing rounds, but alpha must be exactly 255: these
    // colours are opaque.
    auto expectNear = [](const QColor& actual, QRgb expected, const char* what) {
        EXPECT_NEAR(actual.red(), qRed(expected), 1) << what;
        EXPECT_NEAR(actual.green(), qGreen(expected), 1) << what;
        EXPECT_NEAR(actual.blue(), qBlue(expected), 1) << what;
        EXPECT_EQ(actual.alpha(), 255) << what;
    };
    // A colour without three components takes the defaults; white is too bright to mix.
    const ZembEmblemTone grey = ZembEmblemTone::flatLight(QColor(), Qt::white);
    const ZembEmblemTone white = ZembEmblemTone::flatLight(Qt::white, Qt::white);
    using namespace ZembEmblemArtworkMedia;
    expectNear(gameStudioColours(grey).first, 0x7981B5, "game studio first, grey");
    expectNear(gameStudioColours(grey).second, 0x9CA2C9, "game studio second, grey");
    expectNear(tvColours(grey).first, 0x969BC4, "tv first, grey");
    expectNear(tvColours(grey).second, 0x7E84B6, "tv second, grey");
    expectNear(gameStudioColours(white).first, 0x5F86C2, "game studio first, white");
    expectNear(gameStudioColours(white).second, 0x426296, "game studio second, white");
    expectNear(tvColours(white).first, 0x7090C4, "tv first, white");
    expectNear(tvColours(white).second, 0x7E9CCE, "tv second, white");

    // The TV's stand bar shows the second colour.
    const QImage tv = drawn(Id::zembTV, 100, white);
    expectNear(tv.pixelColor(gridPixel(50, 78.5, 100)), 0x7E9CCE, "tv stand");
}

TEST_F(Emblems, DnsWorkedExampleLandsWhereItShould) {
    struct Sample {
        qreal u, v;
        int alpha;  // white glass
        const char* what;
    };
    // Alphas are the tone's opacity times 255: 0.98 gives 250, 0.46 gives 117 and 0.72 gives 184.
    // The zero rows check real holes, as well as the empty space above the shape.
    const Sample glass[] = {
        {35, 36, 250, "left half at 0.98"},   {65, 36, 117, "right half at 0.46"}, {50, 30, 0, "gap between the halves"},
        {38, 49, 0, "left node hole"},       {62, 49, 0, "right node hole"},      {50, 43, 0, "centre ring hole"},
        {50, 49, 184, "centre dot at 0.72"}, {50, 19, 0, "above the shield"},
    };
    const QImage image = drawn(Id::zembDNS, 200, ZembEmblemTone::whiteGlass());
    for (const Sample& sample : glass) {
        const QColor colour = image.pixelColor(gridPixel(sample.u, sample.v, 200));
        EXPECT_NEAR(colour.alpha(), sample.alpha, 2) << sample.what;
        // A fully transparent premultiplied pixel keeps no colour, so the check for white makes
        // sense only where something was painted.
        if (sample.alpha > 0) {
            EXPECT_EQ(colour.red(), 255) << sample.what;
        }
    }
    EXPECT_EQ(image, Renderer::makeBitmap(Id::zembDNS, 200)) << "the bitmap path draws the same";

    const QImage flat = drawn(Id::zembDNS, 200, flatIndigo);
    auto colourAt = [&](qreal u, qreal v) { return flat.pixelColor(gridPixel(u, v, 200)); };
    EXPECT_EQ(colourAt(35, 36), QColor(0x2B, 0x3A, 0x8A));
    // The spots that are holes under glass must be filled with the opaque tint here, so nothing
    // behind the emblem shows through.
    EXPECT_EQ(colourAt(38, 49), QColor(0xEE, 0xF1, 0xF7)) << "node in the tint at alpha 1";
    EXPECT_EQ(colourAt(50, 43), QColor(0xEE, 0xF1, 0xF7)) << "ring in the tint";
    EXPECT_EQ(colourAt(50, 49), QColor(0x38, 0xE8, 0xFF)) << "dot in the accent";
}

TEST_F(Emblems, HalosCutAGapOnlyUnderWhiteGlass) {
    // zembTask: the badge's halo runs through the front card between badge and card.
    const QPoint gap = gridPixel(56, 62, 200);  // inside the halo ring, outside the badge
    // The same pixel is read in both tones: empty under glass, and the plain primary of the card
    // in the flat tone, where no halo may show.
    EXPECT_EQ(drawn(Id::zembTask, 200, ZembEmblemTone::whiteGlass()).pixelColor(gap).alpha(), 0);
    EXPECT_EQ(drawn(Id::zembTask, 200, flatIndigo).pixelColor(gap), QColor(0x2B, 0x3A, 0x8A));
}
