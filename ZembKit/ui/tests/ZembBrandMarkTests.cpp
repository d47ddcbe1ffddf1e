/*
 * Checks the brand mark at three levels: the raw piece geometry, the pixels painted from it, and
 * the widget that shows either the logo or a product's emblem. The widget tests compare whole
 * images: render() draws a widget into a transparent image, logo() paints the logo directly, and
 * equality tells which drawing the widget chose. The current app is worked out from process-wide
 * application names, so a test that depends on them sets them for one scope and puts them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ZembKit/ui/Emblem/ZembAppEmblem.hpp"
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"
#include "ZembKit/ui/ZembCurrentAppIdentity.hpp"

namespace {

// The QApplication must exist before the first test runs, because the instance pointer is
// dereferenced without a check.
QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

class BrandMark : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

QImage render(QWidget& widget) {
    // Sizing to the hint makes the image comparisons cover the size too: two widgets with
    // different hints give unequal images.
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out on purpose. With it the palette's window colour would fill
    // the untouched pixels and a mark could not equal logo(), which starts from transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage logo(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ZembBrandMark::paintLogo(painter, QRectF(0, 0, side, side));
    return image;
}

// Names this process as another program for one scope.
class ApplicationNameScope {
public:
    // The old name is read in the initialiser, before the body replaces it.
    explicit ApplicationNameScope(const QString& name) : saved_(QCoreApplication::applicationName()) {
        QCoreApplication::setApplicationName(name);
    }
    ~ApplicationNameScope() { QCoreApplication::setApplicationName(saved_); }

private:
    QString saved_;
};

}  // namespace

TEST_F(BrandMark, LogoGeometryIsThreeClosedPiecesInTheBox) {
    namespace G = ZembBrandMarkGeometry;
    ASSERT_EQ(G::allPieces().size(), 3u);
    EXPECT_EQ(G::allPieces()[0], G::topRightPiece());
    EXPECT_EQ(G::allPieces()[1], G::leftPiece());
    EXPECT_EQ(G::allPieces()[2], G::bottomRightPiece());
    for (const auto& piece : G::allPieces())
        for (const QPointF& point : piece)
            EXPECT_TRUE(QRectF(0, 0, 64, 64).contains(point)) << point.x() << "," << point.y();

    struct Row {
        QSizeF canvas;
        qreal sx, sy;
    };
    // The last row is not square, so each axis has to scale on its own: the point (40, 14) lands
    // on (20, 7) in the 32 x 32 canvas and on (40, 7) in the 64 x 32 one.
    const Row rows[] = {{{64, 64}, 1, 1}, {{32, 32}, 0.5, 0.5}, {{64, 32}, 1, 0.5}};
    for (const Row& row : rows) {
        const auto paths = G::paths(row.canvas);
        for (std::size_t index = 0; index < 3; ++index) {
            const auto& piece = G::allPieces()[index];
            // The eight corners come first; closing a path may append one more element, hence "at
            // least".
            ASSERT_GE(paths[index].elementCount(), 8);
            for (int corner = 0; corner < 8; ++corner) {
                const QPainterPath::Element element = paths[index].elementAt(corner);
                EXPECT_DOUBLE_EQ(element.x, piece[corner].x() * row.sx);
                EXPECT_DOUBLE_EQ(element.y, piece[corner].y() * row.sy);
            }
        }
    }
}

TEST_F(BrandMark, LogoIsFilledWithTheBodyGradientInsideThePiecesOnly) {
    const QImage image = logo(64);
    // Just inside a corner of the top-right piece, near the canvas's white end, and beside it.
    EXPECT_EQ(qAlpha(image.pixel(40, 14)), 255);
    EXPECT_GE(qRed(image.pixel(40, 14)), 238);
    EXPECT_EQ(qAlpha(image.pixel(2, 62)), 0) << "outside every piece";
    // Where the sheen is clear the body gradient shows alone: #eef1f6 at 0.55 of the
    // diagonal, and between white and #eef1f6 before it.
    auto expectColour = [&](QPoint at, QColor expected) {
        const QColor actual = image.pixelColor(at);
        EXPECT_EQ(actual.alpha(), 255);
        EXPECT_NEAR(actual.red(), expected.red(), 2) << at.x() << "," << at.y();
        EXPECT_NEAR(actual.green(), expected.green(), 2) << at.x() << "," << at.y();
        EXPECT_NEAR(actual.blue(), expected.blue(), 2) << at.x() << "," << at.y();
    };
    expectColour({56, 14}, QColor(238, 241, 246));
    // The point is (10 + 48) / 128 = 0.45 along the diagonal, about 0.82 of the way to the stop at
    // 0.55, so red is 255 - 0.82 * 17 = 241.
    expectColour({10, 48}, QColor(241, 243, 248));
    // On the sheen's band the body is lighter than the gradient alone.
    EXPECT_GT(image.pixelColor(50, 54).red(), 225);

    // At half the size every pixel is where half the coordinates put it.
    const QImage half = logo(32);
    EXPECT_EQ(qAlpha(half.pixel(20, 7)), 255);
    EXPECT_EQ(qAlpha(half.pixel(1, 31)), 0);
}

TEST_F(BrandMark, StylesChooseEmblemOrLogo) {
    ZembBrandMark dns(28, ZembBrandMarkStyle::app(ZembAppIdentity::zembDNS));
    // Holds the product whose emblem is drawn, and is empty when the logo is drawn instead.
    EXPECT_EQ(dns.shownProduct(), ZembAppIdentity::zembDNS);
    ZembAppEmblem emblem(ZembAppIdentity::zembDNS, 28);
    EXPECT_EQ(render(dns), render(emblem)) << "an app mark is the product's emblem";

    ZembBrandMark suite(64, ZembBrandMarkStyle::zembrakSuite());
    EXPECT_FALSE(suite.shownProduct());
    EXPECT_EQ(render(suite), logo(64));
}

TEST_F(BrandMark, CurrentAppFollowsTheRunningProgram) {
    {
        // This test program names no product: the logo.
        ApplicationNameScope name("ZembBrandMarkTests");
        EXPECT_FALSE(ZembCurrentAppIdentity::current());
        ZembBrandMark current(64, ZembBrandMarkStyle::currentApp());
        EXPECT_FALSE(current.shownProduct());
        EXPECT_EQ(render(current), logo(64));
    }
    {
        ApplicationNameScope name("ZembDNS");
        EXPECT_EQ(ZembCurrentAppIdentity::current(), ZembAppIdentity::zembDNS);
        ZembBrandMark current(32, ZembBrandMarkStyle::currentApp());
        ZembBrandMark dns(32, ZembBrandMarkStyle::app(ZembAppIdentity::zembDNS));
        EXPECT_EQ(render(current), render(dns));
    }
    {
        // The domain is process-wide as well, but the name scope does not cover it, so it is
        // emptied by hand at the end of this block.
        QCoreApplication::setOrganizationDomain("ruv.idazezodu");
        ApplicationNameScope name("zembshuttle");
        EXPECT_EQ(ZembCurrentAppIdentity::candidateNames().front(), "ruv.idazezodu.zembshuttle");
        EXPECT_EQ(ZembCurrentAppIdentity::current(), ZembAppIdentity::zembShuttle);
        QCoreApplication::setOrganizationDomain(QString());
    }
}

TEST_F(BrandMark, TemplateEmblemTakesTheTextColour) {
    ZembAppEmblem emblem(ZembAppIdentity::zembPDF, 32, true);
    QPalette palette = emblem.palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    emblem.setPalette(palette);
    const QImage image = render(emblem);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            // Pure red has no green, so green in a covered pixel, soft edges included, would mean
            // another colour was painted.
            ASSERT_EQ(qGreen(pixel), 0);
            red += qAlpha(pixel) > 200;
        }
    // An empty image would pass the loop above; this count of nearly opaque pixels proves that
    // something was drawn.
    EXPECT_GT(red, 100);
}
