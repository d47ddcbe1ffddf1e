/*
 * Checks glass-style Qt widgets mostly by painting them offscreen and comparing the alpha or
 * colour of chosen pixels with figures worked out from layer opacities. The widget tests go
 * through a common fixture that relies on an application object existing already; they size a
 * widget, paint it into a transparent image and sample that image. Press effects run on an
 * animation, so those checks wait on a local event loop before sampling again. Flow layout, text
 * styles, symbols and colour tokens are also checked directly as numbers, and the closing tests
 * work on strings alone, comparing where Qt may break a line before and after joining.
 */
#include <gtest/gtest.h>

#include <QTextBoundaryFinder>

#include <QApplication>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <functional>

#include "ZembKit/core/Identity/ZembGlassTokenValues.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembLineBreaks.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"

namespace {

// The cast is unchecked and nothing here creates the object, so a QApplication, not a bare
// QCoreApplication, must be running before the first fixture test starts.
QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

class GlassComponents : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

// The widget alone on a transparent image, one image pixel per point.
QImage render(QWidget& widget) {
    // An empty size would give a null image, so the size hint steps in. A fresh top-level QWidget
    // already has a non-empty default size and passes this check, which is why the tests resize
    // their widgets themselves first.
    if (!widget.size().isValid() || widget.size().isEmpty())
        widget.resize(widget.sizeHint());
    // With this format pixel() returns the stored, premultiplied channels, while pixelColor()
    // divides the alpha back out. Alpha reads the same through both; red, green and blue do not.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps Qt from first filling the image with the
    // palette's window colour, which would hide the translucency the tests measure.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// The alpha of a white `over` drawn on a white `under`, out of 255.
double over(double top, double bottom) { return (top + bottom * (1 - top)) * 255; }

// Waits for the animation to settle: on its finished signal, with a generous bound.
void waitUntilSettled(const QVariantAnimation& animation) {
    // An animation that is not running will send no finished signal, so without this return the
    // loop would sit out the full ten seconds.
    if (animation.state() != QAbstractAnimation::Running)
        return;
    QEventLoop loop;
    QObject::connect(&animation, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's receiver, so if the animation finishes first and the loop is
    // destroyed, the pending shot goes with it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Both the signal and the timer end the loop, and the state tells which one did. ASSERT_NE
    // needs a void function and returns from this helper alone, so the calling test carries on
    // after a failure.
    ASSERT_NE(animation.state(), QAbstractAnimation::Running) << "the animation never finished";
}

// Delivers the event synchronously to the widget, which therefore need not be shown. The position
// is the widget's centre, so a press followed by a release counts as a click inside it.
void sendMouse(QWidget& widget, QEvent::Type type) {
    const QPointF centre = QRectF(widget.rect()).center();
    // The second button argument is the set still held after the event: left during a press, none
    // once it is released. The first names the button that caused the event and is left for both.
    QMouseEvent event(type, centre, widget.mapToGlobal(centre), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A child with a fixed size hint and no painting of its own, so sampled pixels show just the
// container's drawing.
class SizedBox : public QWidget {
public:
    explicit SizedBox(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

}  // namespace

TEST_F(GlassComponents, TokensAreTheKitColoursMadeOnce) {
    struct Row {
        const QColor& (*token)();
        ZembRGBA value;
    };
    namespace V = ZembGlassTokenValues;
    using T = ZembGlassTokens;
    const Row rows[] = {
        {T::surface1, V::surface1},         {T::surface2, V::surface2},           {T::surface3, V::surface3},
        {T::borderSubtle, V::borderSubtle}, {T::borderStrong, V::borderStrong},   {T::textPrimary, V::textPrimary},
        {T::textSecondary, V::textSecondary}, {T::textMuted, V::textMuted},       {T::success, V::success},
        {T::warning, V::warning},           {T::danger, V::danger},               {T::accentViolet, V::accentViolet},
        {T::accentCyan, V::accentCyan},
    };
    for (const Row& row : rows) {
        // Comparing addresses shows that two calls return the same object, which comparing values
        // could not.
        EXPECT_EQ(&row.token(), &row.token());
        EXPECT_EQ(row.token(), zembQColor(row.value));
    }
    // rgb() sets the alpha byte to 0xFF, so the mask drops it before the comparison. These
    // literals bypass the constants used in the table, so a changed constant fails here even
    // though the table would still agree with itself.
    EXPECT_EQ(ZembGlassTokens::warning().rgb() & 0xFFFFFF, 0xFFB84Du);
    EXPECT_EQ(ZembGlassTokens::success().rgb() & 0xFFFFFF, 0x3EE6A8u);
    EXPECT_EQ(zembQColor(ZembRGBA::fromHex(0x38E8FF)), ZembGlassTokens::accentCyan());
}

TEST_F(GlassComponents, TextStylesMapRolesToPointsAndWeights) {
    struct Row {
        ZembTextStyle::Role role;
        qreal points;
        QFont::Weight weight;
    };
    const Row rows[] = {
        {ZembTextStyle::largeTitle, 26, QFont::Normal}, {ZembTextStyle::title, 22, QFont::Normal},
        {ZembTextStyle::title2, 17, QFont::Normal},     {ZembTextStyle::title3, 15, QFont::Normal},
        {ZembTextStyle::headline, 13, QFont::Bold},     {ZembTextStyle::body, 13, QFont::Normal},
        {ZembTextStyle::callout, 12, QFont::Normal},    {ZembTextStyle::subheadline, 11, QFont::Normal},
        {ZembTextStyle::footnote, 10, QFont::Normal},   {ZembTextStyle::caption, 10, QFont::Normal},
        {ZembTextStyle::caption2, 10, QFont::Medium},
    };
    // Roles are sized in device-independent pixels while QFont counts 1/72 inch points, so the
    // screen's density converts between them. At 96 dpi a 13 pixel role needs 9.75 points, as 9.75
    // * 96 / 72 = 13.
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    for (const Row& row : rows) {
        EXPECT_EQ(ZembTextStyle::metrics(row.role).points, row.points) << row.role;
        const QFont font = ZembTextStyle::font(row.role);
        EXPECT_EQ(font.weight(), row.weight) << row.role;
        EXPECT_NEAR(font.pointSizeF() * dpi / 72, row.points, 0.01) << "points are device-independent pixels";
        // An explicit weight wins over the role's own, including for the bold headline.
        EXPECT_EQ(ZembTextStyle::font(row.role, QFont::DemiBold).weight(), QFont::DemiBold);
    }
}

TEST_F(GlassComponents, SymbolsAreDrawnByNameWithRealHoles) {
    EXPECT_TRUE(ZembSymbols::has("exclamationmark.triangle.fill"));
    EXPECT_TRUE(ZembSymbols::has("checkmark.circle.fill"));
    EXPECT_FALSE(ZembSymbols::has("no.such.symbol"));
    EXPECT_TRUE(ZembSymbols::path("no.such.symbol").isEmpty());

    struct Row {
        const char* name;
        QPointF body;  // in the 20-point box
        QPointF hole;
    };
    // Points are in the 20-unit box and are multiplied by 5 for the 100-pixel image. For the
    // triangle, the body point (5, 15) lands on pixel (25, 75) and the hole point (10, 9) on (50,
    // 45).
    const Row rows[] = {
        {"exclamationmark.triangle.fill", {5, 15}, {10, 9}},
        {"checkmark.circle.fill", {10, 4}, {8.7, 13.0}},
    };
    for (const Row& row : rows) {
        const QRectF bounds = ZembSymbols::path(row.name).boundingRect();
        EXPECT_TRUE(QRectF(0, 0, 20, 20).contains(bounds)) << row.name;
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ZembSymbols::draw(painter, row.name, QRectF(0, 0, 100, 100), QColor(255, 184, 77));
        painter.end();
        EXPECT_EQ(image.pixelColor((row.body * 5).toPoint()), QColor(255, 184, 77)) << row.name;
        // The image starts transparent, so alpha 0 means the path itself is open here; a mark
        // painted over the body in another colour would fail.
        EXPECT_EQ(alphaAt(image, int(row.hole.x() * 5), int(row.hole.y() * 5)), 0) << row.name << " has no hole";
    }
}

TEST_F(GlassComponents, FlowLayoutMeasuresRowsLikeTheTable) {
    using Flow = ZembFlowLayout;
    const std::vector<QSizeF> three(3, QSizeF(50, 20));
    struct Row {
        const char* what;
        std::vector<QSizeF> sizes;
        qreal width;
        QSizeF expected;
    };
    // Gaps are 8 between items and 6 between rows. At 108 two items fit exactly (50 + 8 + 50) and
    // the third starts a second row, giving 20 + 6 + 20 = 46. The result keeps the proposed width,
    // even when a child is wider, except at openWidth, where it is the width of the content: 3 *
    // 50 + 2 * 8 = 166.
    const Row rows[] = {
        {"third wraps at 108", three, 108, {108, 20 + 6 + 20}},
        {"open width: one row", three, Flow::openWidth, {166, 20}},
        {"width 0: one per row", three, 0, {0, 20 * 3 + 6 * 2}},
        {"wide child alone keeps the proposed width", {{50, 10}, {300, 30}, {20, 12}}, 100, {100, 10 + 6 + 30 + 6 + 12}},
        {"rows as tall as their tallest", {{40, 10}, {40, 25}, {40, 5}}, 90, {90, 25 + 6 + 5}},
        {"empty", {}, 120, {120, 0}},
        {"empty, open width", {}, Flow::openWidth, {0, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Flow::measure(row.sizes, row.width, 8, 6), row.expected) << row.what;
}

TEST_F(GlassComponents, FlowLayoutPlacesRowsWithHalfAPointOfSlack) {
    using Flow = ZembFlowLayout;
    const std::vector<QSizeF> three(3, QSizeF(50, 20));
    // Positions include the rectangle's origin: the second item sits at 10 + 50 + 8 = 68, and the
    // wrapped third at 5 + 20 + 6 = 31.
    const std::vector<QPointF> wrapped = {{10, 5}, {68, 5}, {10, 31}};
    EXPECT_EQ(Flow::place(three, QRectF(10, 5, 108, 100), 8, 6), wrapped);
    // The measured row is 166 wide; 0.4 narrower still holds it, 0.6 narrower does not.
    const std::vector<QPointF> oneRow = {{0, 0}, {58, 0}, {116, 0}};
    EXPECT_EQ(Flow::place(three, QRectF(0, 0, 165.6, 50), 8, 6), oneRow);
    // The row misses by 0.6, more than the slack, so the last item drops to y = 20 + 6 = 26.
    EXPECT_EQ(Flow::place(three, QRectF(0, 0, 165.4, 50), 8, 6).back(), QPointF(0, 26));
    // Items of different heights hang from the row's top line.
    const std::vector<QPointF> hanging = {{0, 0}, {48, 0}, {0, 36}};
    // Two 40-wide items and their gap take 88 of the 90, so the third wraps. Its y comes from the
    // taller neighbour, 30 + 6 = 36, not from the first item's 10.
    EXPECT_EQ(Flow::place({{40, 10}, {40, 30}, {40, 5}}, QRectF(0, 0, 90, 100), 8, 6), hanging);

    // As a Qt layout of real widgets.
    QWidget container;
    auto* layout = new Flow(8, 6, &container);
    SizedBox* boxes[] = {new SizedBox({50, 20}), new SizedBox({50, 20}), new SizedBox({50, 20})};
    for (SizedBox* box : boxes)
        layout->addWidget(box);
    EXPECT_EQ(layout->sizeHint(), QSize(166, 20));
    EXPECT_EQ(layout->heightForWidth(108), 46);
    // The container is never shown, so no event would run the layout; calling setGeometry places
    // the boxes directly.
    layout->setGeometry(QRect(0, 0, 108, 46));
    EXPECT_EQ(boxes[0]->geometry(), QRect(0, 0, 50, 20));
    EXPECT_EQ(boxes[1]->geometry(), QRect(58, 0, 50, 20));
    EXPECT_EQ(boxes[2]->geometry(), QRect(0, 26, 50, 20));
    // A layout without items asks for no height, whatever the width.
    EXPECT_EQ(Flow(8, 6).heightForWidth(200), 0);
}

TEST_F(GlassComponents, AVeryTallCardIsDrawnAlikeWithoutKeepingItsPicture) {
    // A list shown at full height makes a card many screens tall.
    struct Case {
        // One 32-bit picture of the tall case would take 400 * 20000 * 4 bytes, about 32 MB,
        // against under half a megabyte for the small one.
        QSize size;
        bool kept;
    } cases[] = {{{400, 300}, true}, {{400, 20000}, false}};
    for (const Case& c : cases) {
        ZembGlassCard card(0, 12, new SizedBox(c.size));
        card.resize(c.size);
        const QImage image = render(card);
        EXPECT_EQ(!card.cachedShape().isNull(), c.kept) << c.size.height();
        // Border, fill and the transparent corner, as the cached drawing has them.
        const int middle = c.size.height() / 2;
        EXPECT_NEAR(alphaAt(image, 0, middle), over(0.14, 0.06), 1.5) << c.size.height();
        EXPECT_NEAR(alphaAt(image, 200, middle), 0.06 * 255, 1.5) << c.size.height();
        EXPECT_NEAR(alphaAt(image, 0, 0), 0, 1.5) << c.size.height();
    }
}

TEST_F(GlassComponents, CardBorderLiesInsideItsBounds) {
    auto* content = new SizedBox({100, 40});
    ZembGlassCard card(0, 12, content);
    card.resize(100, 40);
    const QImage image = render(card);
    const double fill = 0.06 * 255, edge = over(0.14, 0.06);
    struct Sample {
        QPoint at;
        double alpha;
    };
    // Each side is sampled twice: its outermost pixel must carry the whole border and the next one
    // inward nothing but fill. A one-point line centred on the bounds would lose half its width
    // outside and fail the edge samples. In a 100 by 40 image the last column is 99 and the last
    // row 39.
    const Sample samples[] = {
        {{50, 0}, edge}, {{50, 1}, fill}, {{50, 39}, edge}, {{50, 38}, fill},
        {{0, 20}, edge}, {{1, 20}, fill}, {{99, 20}, edge}, {{98, 20}, fill},
        {{0, 0}, 0},  // outside the rounded corner
    };
    for (const Sample& sample : samples) {
        EXPECT_NEAR(alphaAt(image, sample.at.x(), sample.at.y()), sample.alpha, 1.5)
            << sample.at.x() << "," << sample.at.y();
        // pixel() gives premultiplied channels, in which white at any alpha has red equal to
        // alpha.
        EXPECT_EQ(qRed(image.pixel(sample.at)), qAlpha(image.pixel(sample.at))) << "white";
    }
    // Padding insets the content.
    ZembGlassCard padded(14, 16, new SizedBox({40, 20}));
    padded.resize(padded.sizeHint());
    // The card is never shown, so the layout is activated by hand before the content's geometry is
    // read.
    padded.layout()->activate();
    EXPECT_EQ(padded.content()->geometry(), QRect(14, 14, 40, 20));
}

TEST_F(GlassComponents, AButtonsSymbolTakesALineHighSquareAndTheGapBeforeItsText) {
    ZembGlassButton glass("Pause");
    ZembPrimaryButton primary("Pause");
    struct Case {
        const char* name;
        QAbstractButton* button;
        // QAbstractButton has no setSymbol, so each case wraps the call on its concrete button.
        // The lambdas refer to the two local buttons, which have to outlive the table.
        std::function<void(std::string)> setSymbol;
    } cases[] = {{"glass", &glass, [&](std::string symbol) { glass.setSymbol(std::move(symbol)); }},
                 {"primary", &primary, [&](std::string symbol) { primary.setSymbol(std::move(symbol)); }}};
    for (const Case& c : cases) {
        // Taken before a symbol is set, as the baseline for both growth and restoration.
        const QSize plain = c.button->sizeHint();
        c.setSymbol("pause.fill");
        const int side = static_cast<int>(std::round(QFontMetricsF(c.button->font()).height()));
        // The symbol's side follows the font's line height: with a 16-point line the button grows
        // by 16 + 4 = 20. One point of tolerance allows for rounding of fractional text widths.
        EXPECT_NEAR(c.button->sizeHint().width(), plain.width() + side + 4, 1) << c.name;
        EXPECT_EQ(c.button->sizeHint().height(), plain.height()) << c.name;
        c.setSymbol("");
        EXPECT_EQ(c.button->sizeHint(), plain) << c.name;
    }
    EXPECT_EQ(primary.symbol(), "");
}

TEST_F(GlassComponents, PrimaryButtonDimsAndShrinksWhilePressed) {
    ZembPrimaryButton button("Send");
    button.resize(button.sizeHint());
    // At half height the rounded outline reaches the first column, so at rest column 0 is as
    // opaque as the interior. The shrink check below depends on that.
    const int middle = button.height() / 2;
    const QImage rest = render(button);
    EXPECT_NEAR(alphaAt(rest, 5, middle), 0.96 * 255, 1);
    EXPECT_NEAR(alphaAt(rest, 0, middle), 0.96 * 255, 1);

    bool clicked = false;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { clicked = true; });
    sendMouse(button, QEvent::MouseButtonPress);
    ASSERT_TRUE(button.isDown());
    // No event loop has run since the press, so the animation cannot have finished yet.
    EXPECT_EQ(button.pressAnimation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(button.pressAnimation().duration(), 120);
    waitUntilSettled(button.pressAnimation());
    EXPECT_DOUBLE_EQ(button.scale(), 0.98);
    const QImage pressed = render(button);
    EXPECT_NEAR(alphaAt(pressed, 5, middle), 0.82 * 255, 1);
    // At scale 0.98 about 2% of the width is left uncovered, so column 0 is partly bare and its
    // alpha falls below the interior's 209. Asking for 20 levels less keeps mere rounding from
    // passing as a shrink.
    EXPECT_LT(alphaAt(pressed, 0, middle), 0.82 * 255 - 20) << "the shrunk edge leaves the first column";

    sendMouse(button, QEvent::MouseButtonRelease);
    // Qt emits clicked on the release, provided the pointer is still over the button.
    EXPECT_TRUE(clicked);
    waitUntilSettled(button.pressAnimation());
    EXPECT_NEAR(alphaAt(render(button), 5, middle), 0.96 * 255, 1);

    // Setting the state from code animates too.
    button.setDown(true);
    // setDown() is not virtual and emits no pressed signal, so this paint gives the button a
    // chance to notice the new state. Without it the wait could find the animation stopped and
    // return at once.
    render(button);
    waitUntilSettled(button.pressAnimation());
    EXPECT_NEAR(alphaAt(render(button), 5, middle), 0.82 * 255, 1);
}

TEST_F(GlassComponents, GlassButtonLooksAndPressedOpacity) {
    struct Row {
        bool active;
        bool down;
        double interior;
        double edge;
    };
    // Pressing multiplies the finished look, border and fill together, by 0.78. An inactive edge
    // is (0.14 + 0.10 * 0.86) * 255, about 57.6, and pressed about 45.0; an active edge goes from
    // about 100.8 to 78.6.
    const Row rows[] = {
        {false, false, 0.10 * 255, over(0.14, 0.10)},
        {false, true, 0.78 * 0.10 * 255, 0.78 * over(0.14, 0.10)},
        {true, false, 0.16 * 255, over(0.28, 0.16)},
        {true, true, 0.78 * 0.16 * 255, 0.78 * over(0.28, 0.16)},
    };
    for (const Row& row : rows) {
        ZembGlassButton button("Copy", row.active);
        button.resize(button.sizeHint());
        // Set before the first paint and sampled without waiting, so this button has to show its
        // pressed opacity straight away.
        button.setDown(row.down);
        const QImage image = render(button);
        const int middle = button.height() / 2;
        // Column 4 lies inside the border and short of the label, so fill alone is measured.
        EXPECT_NEAR(alphaAt(image, 4, middle), row.interior, 1.5) << row.active << row.down;
        EXPECT_NEAR(alphaAt(image, button.width() / 2, 0), row.edge, 1.5) << row.active << row.down;
    }
}

// A toast keeps to one line while it can and wraps within its maximum width when it cannot,
// at word boundaries (anywhere inside a word longer than the line), showing every line.
TEST_F(GlassComponents, AToastWrapsWithinItsMaximumWidth) {
    const QString longWords = QStringLiteral("config.json could not be read and was kept as config.json.unreadable; "
                                             "rules, rewrites and WireGuard profiles are back to their defaults");
    struct Row {
        const char* label;
        QString message;
        int maximum;  // 0: none
        Qt::LayoutDirection direction;
        bool wraps;
    } rows[] = {
        {"short, no limit", QStringLiteral("Feedback sent"), 0, Qt::LeftToRight, false},
        {"short under a limit", QStringLiteral("Feedback sent"), 600, Qt::LeftToRight, false},
        {"long, no limit", longWords, 0, Qt::LeftToRight, false},
        {"long under a limit", longWords, 500, Qt::LeftToRight, true},
        {"right to left", QString::fromUtf8("تعذّرت قراءة config.json وحُفظ باسم config.json.unreadable؛ عادت "
                                            "القواعد وإعادات التوجيه وملفات WireGuard إلى إعداداتها الافتراضية"),
         500, Qt::RightToLeft, true},
        {"one unbroken word", QString(300, QLatin1Char('x')), 400, Qt::LeftToRight, true},
        {"a line break of its own", QStringLiteral("Could not read the file:\nPermission denied"), 0, Qt::LeftToRight,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ZembToastBanner toast(row.message, true);
        toast.setLayoutDirection(row.direction);
        // Limit and direction are set before sizeHint() is asked, because the line breaks, and
        // with them the height, depend on the limit. Zero leaves Qt's default maximum in place.
        if (row.maximum > 0)
            toast.setMaximumWidth(row.maximum);
        toast.resize(toast.sizeHint());
        if (row.maximum > 0)
            EXPECT_LE(toast.width(), row.maximum);
        // Comparing two booleans checks both ways: a short toast must not wrap and a long one
        // must. The line count is printed on failure.
        EXPECT_EQ(toast.lineCount() > 1, row.wraps) << toast.lineCount();
        // Rules out meeting the width limit by cutting the message short.
        EXPECT_TRUE(toast.showsWholeText());
        // The capsule is in widget coordinates, and whatever reached beyond the widget would be
        // clipped.
        EXPECT_TRUE(QRectF(toast.rect()).contains(toast.capsuleRect()));
    }
}

TEST_F(GlassComponents, ToastIconIsWarningForErrorsAndSuccessOtherwise) {
    struct Row {
        bool isError;
        QColor expected;
        QColor never;
    };
    const Row rows[] = {
        {true, QColor(0xFF, 0xB8, 0x4D), QColor(0xFF, 0x64, 0x7C)},
        {false, QColor(0x3E, 0xE6, 0xA8), QColor(0xFF, 0xB8, 0x4D)},
    };
    for (const Row& row : rows) {
        ZembToastBanner toast("Saved the profile", row.isError);
        toast.resize(toast.sizeHint());
        EXPECT_GE(toast.height(), 14 + 20);
        const QImage image = render(toast);
        // toAlignedRect() rounds outward, so partly covered pixels are scanned too. QRect's
        // bottom() and right() name the last pixel inside, hence the <= in both loops.
        const QRect icon = toast.symbolRect().toAlignedRect();
        int matching = 0, wrong = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            for (int x = icon.left(); x <= icon.right(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                // Only fully opaque pixels count. Antialiased icon edges blend with the
                // translucent capsule and would match neither colour reliably.
                auto near = [&](const QColor& other) {
                    return colour.alpha() == 255 && std::abs(colour.red() - other.red()) <= 2 &&
                           std::abs(colour.green() - other.green()) <= 2 && std::abs(colour.blue() - other.blue()) <= 2;
                };
                matching += near(row.expected);
                wrong += near(row.never);
            }
        }
        EXPECT_GE(matching, 30) << "icon pixels in the expected colour";
        EXPECT_EQ(wrong, 0);
        // The capsule is black at 0.84 (a little more where its shadow shows through); its
        // shadow falls below it, not above.
        const QRectF capsule = toast.capsuleRect();
        // Eight points in from the left end at mid height hits the plain capsule. Its alpha must
        // lie between about 213 and 229.
        const QColor background = image.pixelColor(QPointF(capsule.left() + 8, capsule.center().y()).toPoint());
        EXPECT_GE(background.alpha(), 0.84 * 255 - 1);
        EXPECT_LE(background.alpha(), 0.90 * 255);
        EXPECT_LE(background.red(), 2);
        const int x = static_cast<int>(capsule.center().x());
        // The samples sit 4 pixels beyond the capsule, so the widget has to leave at least that
        // much room above and below it, or they would fall outside the image. The margin of 10
        // levels asks for a clear difference.
        EXPECT_GT(alphaAt(image, x, static_cast<int>(capsule.bottom()) + 4),
                  alphaAt(image, x, static_cast<int>(capsule.top()) - 4) + 10);
    }
}

TEST_F(GlassComponents, GroundRunsThePaletteStopsCornerToCorner) {
    const ZembProductPalette palette = ZembProductPalette::deepCobalt;
    const auto stops = palette.groundStops();
    // Lays 9% white over a colour, channel by channel: 0 becomes 22.95 of 255, and 0.2 becomes
    // 46.41 + 22.95 = 69.36.
    auto withGlow = [](const ZembRGBA& colour) {
        auto mix = [](double channel) { return channel * 255 * (1 - 0.09) + 255 * 0.09; };
        return QColor::fromRgbF(mix(colour.red) / 255, mix(colour.green) / 255, mix(colour.blue) / 255);
    };
    struct Row {
        Qt::LayoutDirection direction;
        QPoint leadingCorner, centre, trailingCorner;
    };
    // In a right-to-left layout the gradient and its glow are mirrored, so the stop called topLeft
    // is expected in the top right corner.
    const Row rows[] = {
        {Qt::LeftToRight, {0, 0}, {400, 400}, {799, 799}},
        {Qt::RightToLeft, {799, 0}, {400, 400}, {0, 799}},
    };
    for (const Row& row : rows) {
        ZembGroundBackground ground(palette);
        ground.setLayoutDirection(row.direction);
        // At this size the centre is about 566 points from the corner (400 * √2), out of the
        // glow's reach. A side of 700 would bring it to about 495, inside the glow, and the centre
        // sample would no longer match the bare stop.
        ground.resize(800, 800);
        const QImage image = render(ground);
        auto expectNear = [&](QPoint at, const QColor& expected) {
            const QColor actual = image.pixelColor(at);
            // Unlike the glass pieces, the ground must be opaque even where the glow lies on it.
            EXPECT_EQ(actual.alpha(), 255);
            EXPECT_NEAR(actual.red(), expected.red(), 2) << at.x() << "," << at.y();
            EXPECT_NEAR(actual.green(), expected.green(), 2) << at.x() << "," << at.y();
            EXPECT_NEAR(actual.blue(), expected.blue(), 2) << at.x() << "," << at.y();
        };
        expectNear(row.leadingCorner, withGlow(stops.topLeft));
        expectNear(row.centre, zembQColor(stops.middle));  // beyond the glow's 520 points
        expectNear(row.trailingCorner, zembQColor(stops.bottomRight));
    }
}

TEST_F(GlassComponents, InputFieldGetsTheGlassLook) {
    QLineEdit field;
    // The last two numbers become the text margins, 10 at the sides and 7 above and below.
    zembGlassInputField(&field, 8, 10, 7);
    field.resize(200, 32);
    EXPECT_FALSE(field.hasFrame());
    EXPECT_EQ(field.palette().color(QPalette::Text), ZembGlassTokens::textPrimary());
    EXPECT_EQ(field.textMargins(), QMargins(10, 7, 10, 7));
    const QImage image = render(field);
    // The field is left empty, so no text covers the middle pixel and the fill alone is read,
    // 25.5.
    EXPECT_NEAR(alphaAt(image, 100, 16), 0.10 * 255, 1.5);
    EXPECT_NEAR(alphaAt(image, 100, 0), over(0.14, 0.10), 1.5);
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
}

// Japanese wraps between phrases, where Qt's default rules would break between any two
// characters: the places Qt may break a joined text, read back in
// the text as written.
namespace {

// The text cut at every place Qt's line breaking may end a line, word joiners left out.
QStringList lineBreakPieces(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    QStringList pieces;
    qsizetype start = 0;
    // The finder starts at 0 and returns -1 once past the end. The end of the text is itself a
    // boundary, so the last piece is collected within the loop; an empty text yields no pieces.
    while (finder.toNextBoundary() > 0) {
        QString piece = text.mid(start, finder.position() - start);
        // Removing joiners from the copy leaves the finder's positions in the full text untouched,
        // so start stays correct.
        piece.remove(QChar(0x2060));
        pieces << piece;
        start = finder.position();
    }
    return pieces;
}

}  // namespace

TEST(ZembLineBreaks, EastAsianTextBreaksOnlyWhereItsLanguageDoes) {
    struct Case {
        const char* label;
        const char* text;
        // A space stays at the end of the piece before it, as in "TTL ". No-break spaces remain
        // visible in the expected pieces: the count 114 is tied to the words on both sides, while
        // the ordinary spaces around the dot still allow a break.
        QStringList lines;  // the pieces Qt may put on lines of their own once joined
    } cases[] = {
        {"a stat tile's title", "TTL キャッシュヒット数", {"TTL ", "キャッシュヒット", "数"}},
        {"a rollback title",
         "即時の安全なロールバック (DHCP DNS を復元)",
         {"即時の", "安全な", "ロールバック ", "(DHCP ", "DNS ", "を", "復元)"}},
        {"a sentence's end", "直接問い合わせてください。", {"直接", "問い合わせて", "くだ", "さい。"}},
        {"a joiner of its own", "ヒット\u2060数", {"ヒット数"}},
        {"a count and its word", "ルール 114 件 · 書き換え \u20682\u2069 件",
         {"ルール\u00a0114\u00a0件 ", "· ", "書き換え\u00a0\u20682\u2069\u00a0件"}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString joined = ZembLineBreaks::joinUnbreakable(text);
        EXPECT_EQ(lineBreakPieces(joined), c.lines) << c.label << ": " << lineBreakPieces(joined).join('|').toStdString();
        QString shown = joined;
        // Undoes the two permitted changes and compares with the source. Joiners are taken out of
        // the source as well, because one case already contains its own.
        EXPECT_EQ(shown.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' ')),
                  QString(text).remove(QChar(0x2060)))
            << c.label << ": nothing but word joiners added, and no-break spaces for spaces";
        // Joining must be repeatable: a second pass over joined text adds no further joiners.
        EXPECT_EQ(ZembLineBreaks::joinUnbreakable(joined), joined) << c.label << ": joined once";
    }
}

TEST(ZembLineBreaks, OtherTextComesBackAsItIs) {
    // The comparison is exact, so even one added invisible joiner fails. The Chinese sample shares
    // its script with Japanese kanji, so such characters alone must not trigger joining, and the
    // spaces before 7858 and 853 stay ordinary, unlike the one before 114 above.
    for (const char* text : {"结束无响应应用并释放内存", "업스트림 DNS 전환", "DNS-over-TLS RFC 7858 (Port 853)", "الخادم العلوي لا يستجيب",
                             "ไม่พบ NetworkManager", ""})
        EXPECT_EQ(ZembLineBreaks::joinUnbreakable(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;
}
