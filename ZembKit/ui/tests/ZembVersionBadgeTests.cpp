#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembVersionBadge.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembVersionBadgeTests {

namespace {

QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

QImage render(ZembVersionBadge& badge) {
    badge.resize(badge.sizeHint());
    QImage image(badge.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    badge.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

}  // namespace

TEST(ZembGlassTokens, AreSharedWhitesAtTheirOpacities) {
    EXPECT_EQ(&ZembGlassTokens::textSecondary(), &ZembGlassTokens::textSecondary());
    const std::pair<const QColor*, float> tokens[] = {
        {&ZembGlassTokens::textSecondary(), 0.72f},
        {&ZembGlassTokens::surface2(), 0.10f},
        {&ZembGlassTokens::borderSubtle(), 0.14f},
    };
    for (auto [colour, opacity] : tokens) {
        EXPECT_EQ(colour->rgb() & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_NEAR(colour->alphaF(), opacity, 1e-4);
    }
}

TEST(ZembVersionBadge, ShowsTheTagOrTheBuildAndDrawsInTheGlassColours) {
    application();
    ZembVersionBadge tagOnly({"2.3.1", "77"}, false);
    ZembVersionBadge withBuild({"2.3.1", "77"}, true);
    EXPECT_EQ(tagOnly.text(), "v2.3.1");
    EXPECT_EQ(withBuild.text(), "v2.3.1 (77)");
    EXPECT_GT(withBuild.sizeHint().width(), tagOnly.sizeHint().width());

    QImage image = render(withBuild);
    int width = image.width(), height = image.height();
    ASSERT_GE(height, 15) << "the text plus 2.5 above and below";
    auto alphaAt = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    auto expectedAlpha = [](qreal over, qreal under) { return qRound((over + under * (1 - over)) * 255); };

    // Inside the capsule, left of the text: the fill alone.
    EXPECT_NEAR(alphaAt(4, height / 2), expectedAlpha(0.10, 0), 1);
    // The top edge of the straight part: the border over the fill.
    EXPECT_NEAR(alphaAt(width / 2, 0), expectedAlpha(0.14, 0.10), 2);
    // Outside the rounded corner: nothing.
    EXPECT_EQ(alphaAt(0, 0), 0);

    // The text: every pixel white, the fully covered ones at the text opacity over the fill.
    int strongest = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb pixel = image.pixel(x, y);
            ASSERT_EQ(qRed(pixel), qAlpha(pixel)) << "not white at " << x << "," << y;
            ASSERT_EQ(qBlue(pixel), qAlpha(pixel));
            strongest = std::max(strongest, qAlpha(pixel));
        }
    }
    EXPECT_NEAR(strongest, expectedAlpha(0.72, 0.10), 2);
}

}  // namespace ZembVersionBadgeTests
