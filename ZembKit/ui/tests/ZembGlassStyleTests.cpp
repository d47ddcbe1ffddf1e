/*
 * Checks a glass style installed as the application's QStyle: its palette, how stock controls look
 * on it, the focus ring, scroll bar geometry and room for content. The fixture installs the style
 * once for the suite, so the tests share one application-wide style and palette. Painting tests
 * render a widget into an image and measure it by mean lightness or by counting accent pixels,
 * without stored pictures. Geometry tests fill style options by hand and ask the style for its
 * rectangles. The last test looks at fonts instead and counts missing glyphs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"

namespace {

// Both the style and the window behind the focus test's controls use this palette, so the accent
// looked for in the pixels is the accent the style paints with.
constexpr ZembProductPalette product = ZembProductPalette::deepCyan;

class GlassStyle : public ::testing::Test {
protected:
    // The cast skips the work when the application already has a glass style, for example from
    // another suite in the same program.
    static void SetUpTestSuite() {
        if (!qobject_cast<ZembGlassStyle*>(QApplication::style()))
            ZembGlassStyle::apply(product);
    }
    // Dereferences the cast directly, so a glass style must be installed first, which
    // SetUpTestSuite sees to.
    static const ZembGlassStyle& style() { return *qobject_cast<ZembGlassStyle*>(QApplication::style()); }
    static QColor accent() { return zembQColor(ZembProductPalette(product).accentColor()); }
};

// Pixels drawn, fully opaque, in (nearly) the accent colour.
int accentPixels(const QImage& image, const QColor& accent) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Near means less than 24 away in each channel: for an accent green of 200 the values
            // 177 to 223 count. The alpha test leaves translucent pixels out.
            if (qAlpha(pixel) > 240 && std::abs(qRed(pixel) - accent.red()) < 24 &&
                std::abs(qGreen(pixel) - accent.green()) < 24 && std::abs(qBlue(pixel) - accent.blue()) < 24)
                ++count;
        }
    }
    return count;
}

// The widget painted over its product's ground colour, as a user sees it in a glass window.
QImage overGround(QWidget& widget, const QColor& ground) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    // DrawWindowBackground is left out of the flags, so the widget's own background does not cover
    // the ground colour.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Averages HSL lightness, 0 for black and 1 for white. The image must have at least one pixel,
// since the sum is divided by the area.
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightnessF();
    return sum / (image.width() * image.height());
}

// One tap without modifiers. Both events go to the target itself, so the release still reaches it
// when the press has moved the focus away.
void pressKey(QWidget* target, int key) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

}  // namespace

TEST_F(GlassStyle, ApplyInstallsTheGlassPaletteWithTheAccentAsHighlight) {
    // A fatal check, because style() below dereferences the same cast.
    ASSERT_NE(qobject_cast<ZembGlassStyle*>(QApplication::style()), nullptr);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), accent());
    EXPECT_EQ(palette.color(QPalette::Window), style().groundColour());
    EXPECT_EQ(palette.color(QPalette::Base), style().popupColour());
    // Dark surfaces and light text: the stock light controls must not come back.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
        EXPECT_LT(palette.color(role).lightnessF(), 0.35) << role;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        EXPECT_GT(palette.color(role).lightnessF(), 0.85) << role;
    // On dark surfaces disabled text fades towards the ground, so it has to be darker than active
    // text, not lighter.
    EXPECT_LT(palette.color(QPalette::Disabled, QPalette::Text).lightnessF(),
              palette.color(QPalette::Active, QPalette::Text).lightnessF());
    // Tooltips and menus too, whatever the desktop's theme gave them.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), palette.color(QPalette::ToolTipBase));
    // Qt keeps palettes for widget classes beside the general one, so the menu's has to be asked
    // for by class name.
    EXPECT_EQ(QApplication::palette("QMenu").color(QPalette::Window), style().groundColour());
    // Popups stand on their own: every surface colour is opaque.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
        EXPECT_EQ(palette.color(role).alpha(), 255) << role;
}

TEST_F(GlassStyle, StockControlsAreDrawnDarkOnTheGlass) {
    struct Row {
        const char* name;
        // A factory and not a widget, so a control is built, painted and destroyed within its own
        // turn of the loop.
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Row rows[] = {
        {"line edit",
         [] {
             auto field = std::make_unique<QLineEdit>();
             field->setPlaceholderText("Filter");
             return field;
         }},
        {"chooser",
         [] {
             auto chooser = std::make_unique<QComboBox>();
             chooser->addItems({"A", "AAAA", "MX"});
             return chooser;
         }},
        {"check box", [] { return std::make_unique<QCheckBox>("Bypass Cache"); }},
        {"push button", [] { return std::make_unique<QPushButton>("Open"); }},
        {"scroll bar",
         [] {
             auto bar = std::make_unique<QScrollBar>(Qt::Vertical);
             // A range of 100 with a page of 20 leaves something to scroll, so there is a handle
             // to paint.
             bar->setRange(0, 100);
             bar->setPageStep(20);
             return bar;
         }},
        {"menu",
         [] {
             auto menu = std::make_unique<QMenu>();
             menu->addAction("Flush Cache");
             menu->addSeparator();
             // With the separator, this checked entry and the disabled one below, one image covers
             // several ways of painting a row.
             QAction* checked = menu->addAction("Debug Log");
             checked->setCheckable(true);
             checked->setChecked(true);
             menu->addAction("Quit")->setEnabled(false);
             return menu;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> widget = row.make();
        // The widget is never shown, so the polishing Qt does on first show is asked for here,
        // before the size hint is read.
        widget->ensurePolished();
        widget->resize(widget->sizeHint().expandedTo(QSize(40, 40)));
        const QImage image = overGround(*widget, style().groundColour());
        // A stock light control is mostly white; on glass the ground still shows.
        EXPECT_LT(meanLightness(image), 0.4);
    }
}

// Tab moves the keyboard focus from a field to the control; the control's painting then
// shows the accent ring it did not show before.
TEST_F(GlassStyle, EveryFocusableControlShowsAnAccentRingWhenFocused) {
    struct Row {
        const char* name;
        // Returns a bare pointer because the layout hands the control to the window, which deletes
        // it.
        std::function<QWidget*()> make;
    };
    const Row rows[] = {
        {"line edit", [] { return new QLineEdit("example.com"); }},
        {"glass input field",
         [] {
             auto* field = new QLineEdit("https://dns.example/dns-query");
             zembGlassInputField(field);
             return field;
         }},
        {"chooser",
         [] {
             auto* chooser = new QComboBox;
             chooser->addItems({"A", "AAAA"});
             return chooser;
         }},
        {"editable chooser",
         [] {
             auto* chooser = new QComboBox;
             chooser->setEditable(true);
             chooser->addItems({"quad9", "cloudflare"});
             return chooser;
         }},
        {"check box", [] { return new QCheckBox("Bypass Cache"); }},
        {"checked check box",
         [] {
             auto* box = new QCheckBox("Bypass Cache");
             box->setChecked(true);
             return box;
         }},
        {"push button", [] { return new QPushButton("Open"); }},
        {"glass button", [] { return new ZembGlassButton("Copy"); }},
        {"active glass button", [] { return new ZembGlassButton("Active", true); }},
        {"primary button", [] { return new ZembPrimaryButton("Send feedback"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZembGroundBackground window(product);
        auto* layout = new QVBoxLayout(&window);
        auto* start = new QLineEdit("start");
        layout->addWidget(start);
        QWidget* control = row.make();
        layout->addWidget(control);
        window.resize(320, 160);
        // The focus must start on the field just ahead of the control, so that a single Tab has to
        // land on the control.
        ASSERT_TRUE(zembFocus(start));

        // Taken before the Tab key is sent, with the control already laid out, so that focus is
        // what changes between the two images.
        const QImage unfocused = control->grab().toImage();
        pressKey(start, Qt::Key_Tab);
        ASSERT_TRUE(zembWaitFor([control] { return control->hasFocus(); })) << "Tab does not reach it";
        const QImage focused = control->grab().toImage();

        EXPECT_NE(focused, unfocused);
        // The ring runs round the control's shape (or its box): at least once round it, in
        // accent pixels that were not there before (a checked box is accent already).
        const QSize box = qobject_cast<QCheckBox*>(control) ? QSize(14, 14) : control->size();
        // Subtracting the earlier count keeps accent that belongs to the control itself out of the
        // result. A check box needs 14 + 14 = 28 new accent pixels, a control of 300 by 30 needs
        // 330.
        EXPECT_GE(accentPixels(focused, accent()) - accentPixels(unfocused, accent()), box.width() + box.height());
    }
}

TEST_F(GlassStyle, ScrollBarsHaveNoStepArrowsAndAHandleSizedToThePage) {
    struct Row {
        int maximum;
        int pageStep;
        int value;
        int expectedHandle;  // along a 200-point bar
        int expectedStart;
    };
    // The handle takes pageStep / (range + pageStep) of the bar: 200 * 20 / 120 = 33 and 200 * 100
    // / 200 = 100. Its start is the value's share of the length left over: 167 * 100 / 100 = 167
    // and 100 * 50 / 100 = 50. In the last row that share is far below one point, so the minimum
    // of 24 takes over.
    const Row rows[] = {
        {100, 20, 0, 33, 0},      // a fifth of the content visible
        {100, 20, 100, 33, 167},  // at the end the handle touches the bottom
        {100, 100, 50, 100, 50},  // half visible, half way
        {100000, 10, 0, 24, 0},   // never shorter than its minimum
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maximum);
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, row.maximum);
        bar.setPageStep(row.pageStep);
        bar.setValue(row.value);
        bar.resize(bar.sizeHint().width(), 200);
        EXPECT_EQ(bar.sizeHint().width(), ZembGlassStyle::scrollBarExtent);
        // Filled from the bar's public getters, as QScrollBar's own initStyleOption is protected.
        // The style works from the option, so range, page and position all have to be copied.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.rect = bar.rect();
        QStyle* glass = QApplication::style();
        // Empty rectangles leave the step arrows no place, which lets the handle travel the full
        // 200 points.
        EXPECT_TRUE(glass->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
        EXPECT_TRUE(glass->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
        const QRect handle = glass->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        EXPECT_EQ(handle.height(), row.expectedHandle);
        EXPECT_EQ(handle.top(), row.expectedStart);
    }
}

TEST_F(GlassStyle, AClickBelowTheHandleScrollsAPage) {
    QScrollBar bar(Qt::Vertical);
    // At value 0 the handle covers the top 33 of 200 points, so the click at y = 190 lands in the
    // track well below it.
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.resize(ZembGlassStyle::scrollBarExtent, 200);
    bar.show();
    const QPointF below(5, 190);  // in the track, where a stock style puts its down arrow
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // A release reports no button as still held, so its button state is empty while the press
        // carries the left one. Sending it at once also keeps the page step from repeating.
        QMouseEvent event(type, below, bar.mapToGlobal(below), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &event);
    }
    EXPECT_EQ(bar.value(), 20);
}

TEST_F(GlassStyle, BoxesAndChoosersKeepRoomForTheirContent) {
    QCheckBox box("Bypass Cache");
    box.ensurePolished();
    EXPECT_GE(box.sizeHint().height(), ZembGlassStyle::indicatorSize);
    QComboBox chooser;
    chooser.addItems({"A", "AAAA", "HTTPS"});
    QLineEdit field;
    // The widest item fits its field beside the chevron; the field is as tall as a line edit.
    chooser.resize(chooser.sizeHint());
    QStyleOptionComboBox option;
    option.initFrom(&chooser);
    option.rect = chooser.rect();
    const QRect editField =
        chooser.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &chooser);
    EXPECT_GE(editField.width(), chooser.fontMetrics().horizontalAdvance("HTTPS"));
    // The same floor, text height plus 10, is asked of the chooser and the line edit, so a style
    // change that squeezes either of them fails here.
    EXPECT_GE(chooser.sizeHint().height(), chooser.fontMetrics().height() + 10);
    EXPECT_GE(field.sizeHint().height(), field.fontMetrics().height() + 10);
}

// Every language's own name is drawn with real glyphs (no empty boxes) in the menu font,
// fonts found by fallback included: the fonts setup installs cover every script.
TEST_F(GlassStyle, EveryLanguageNameHasGlyphsInTheInstalledFonts) {
    const QFont menuFont = QApplication::font("QMenu");
    for (ZembLanguage language : ZembLanguage::allCases()) {
        const std::string_view raw = language.nativeName();
        // A string_view need not end in a null character, so the length is passed along.
        const QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        QTextLayout layout(name, menuFont);
        layout.beginLayout();
        // No width is set, so this one line takes the whole name and no glyph is left out of the
        // count.
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        int missing = 0;
        // A run holds glyphs of a single font, so a name that needs a fallback font comes back as
        // several runs.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 index : run.glyphIndexes()) {
                ++glyphs;
                // Index 0 is the glyph a font shows for a character it does not have.
                missing += index == 0 ? 1 : 0;
            }
        }
        // Without this check a name that yields no glyphs would pass, with 0 missing out of 0.
        EXPECT_GT(glyphs, 0) << name.toStdString();
        EXPECT_EQ(missing, 0) << name.toStdString() << " is drawn with missing glyphs";
    }
}
