/*
 * Checks the geometry of a unified title bar and the controls that come with it, using live Qt
 * widgets. The metrics are tested as plain numbers first, then as measured from real buttons, then
 * as reported by an observer and used by the header bar and the sidebar padding. StudioLikeWindow
 * supplies a complete window for the tests of the header, the drag area and the buttons. Mouse
 * input is built by hand and sent straight to a widget, so no real pointer is needed. Changes of
 * window state can arrive through the event loop, so tests wait or flush before reading what
 * follows from them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZembKit/ui/Shell/ZembTitlebarObserver.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"
#include "ZembKit/ui/Shell/ZembWindowButtons.hpp"
#include "ZembKit/ui/Shell/ZembWindowDragArea.hpp"
#include "ZembKit/ui/Shell/ZembWindowEdgeGrip.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

namespace {

using Metrics = ZembUnifiedTitlebarMetrics;

// Compares field by field, so a failure names the metric that is off. The four lengths tolerate
// tiny floating-point differences; the full-screen flag must match exactly.
void expectMetrics(const Metrics& actual, const Metrics& expected) {
    EXPECT_DOUBLE_EQ(actual.leadingClearance, expected.leadingClearance);
    EXPECT_DOUBLE_EQ(actual.trafficLightCenterY, expected.trafficLightCenterY);
    EXPECT_DOUBLE_EQ(actual.trafficLightBottomY, expected.trafficLightBottomY);
    EXPECT_DOUBLE_EQ(actual.sidebarTopClearance, expected.sidebarTopClearance);
    EXPECT_EQ(actual.isFullScreen, expected.isFullScreen);
}

// Plays the sequence Qt delivers for a real double click: press, release, double click, release.
// The release reports no held button because the button is already up. sendEvent runs the handler
// before it returns, so events on the stack live long enough, and it skips hit testing: the target
// gets them even when another widget lies on top.
void sendDoubleClick(QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QApplication::sendEvent(target, &doubleClick);
    QApplication::sendEvent(target, &release);
}

// A window whose root carries the title-bar metrics and a header bar with one button.
struct StudioLikeWindow {
    // Declared first because root is built with its address and members are initialised in
    // declaration order. The window owns root and, through the layouts, the widgets below it.
    QWidget window;
    QWidget* root = new QWidget(&window);
    QPushButton* action = new QPushButton("Action");
    ZembUnifiedHeaderBar* header = nullptr;

    StudioLikeWindow() {
        window.resize(800, 500);
        auto* fill = new QVBoxLayout(&window);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(root);
        auto* column = new QVBoxLayout(root);
        column->setContentsMargins(0, 0, 0, 0);
        // The row starts without a parent and takes over the action button through its layout. The
        // stretch pushes the button to the right and leaves the rest of the row empty, which the
        // double-click test relies on.
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->addStretch(1);
        rowLayout->addWidget(action);
        header = new ZembUnifiedHeaderBar(row, Qt::transparent);
        column->addWidget(header);
        // Takes up the spare height, so the header stays at the top instead of spreading over the
        // window.
        column->addStretch(1);
        // Given root, not the window: the marker and the buttons still end up on the window around
        // it, as the header bar test checks.
        zembUnifiedTitlebarWindow(root);
    }
};

}  // namespace

// The gap is added before rounding up: 70.2 + 14 = 84.2 gives 85 and 28.5 + 14 = 42.5 gives 43,
// while 71 + 14 is already 85. Without usable measurements the bottom is 23, and 23 + 14 gives the
// 37. In full screen both clearances become the 16 passed in and the bottom becomes 0.
TEST(ZembUnifiedTitlebarMetrics, TheRuleRoundsUpAndFallsBack) {
    struct Row {
        const char* what;
        double maxX, centerY, bottomY;
        bool fullScreen;
        Metrics expected;
    };
    const Row rows[] = {
        {"right edge 70.2 with gap 14", 70.2, 20, 28.5, false, {85, 20, 28.5, 43, false}},
        {"a whole right edge is not raised", 71, 20, 33, false, {85, 20, 33, 47, false}},
        {"nothing measured", 0, 0, 0, false, {93, 26, 23, 37, false}},
        {"negative values count as unmeasured", -4, -1, -2, false, {93, 26, 23, 37, false}},
        {"full screen ignores the buttons", 70.2, 20, 28.5, true, {16, 26, 0, 16, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expectMetrics(Metrics::calculate(row.maxX, row.centerY, row.bottomY, row.fullScreen, 16, 14, 14), row.expected);
    }
    // Before any measurement views read the initial metrics, whose bottom is 33, not 23.
    expectMetrics(Metrics::initial(), {93, 26, 33, 37, false});
}

// The clearance comes from the rightmost usable edge, 40 + 14 + 14 = 68; the rectangle at 90 has
// no width and is ignored. The centre is that of the second rectangle, 20 + 16 / 2 = 28, and its
// bottom 36 gives 36 + 14 = 50.
TEST(ZembUnifiedTitlebarMetrics, ButtonsThatCannotBeMeasuredAreSkipped) {
    // The last button kept sets the centre; empty rectangles change nothing.
    expectMetrics(Metrics::fromButtons({QRectF(20, 18, 14, 14), QRectF(40, 20, 14, 16), QRectF(90, 0, 0, 14)}, false,
                                       16, 14),
                  {68, 28, 36, 50, false});
    // One rectangle lacks width and the other height, so neither is usable and the unmeasured
    // values apply.
    expectMetrics(Metrics::fromButtons({QRectF(10, 10, 0, 14), QRectF(10, 10, 14, 0)}, false, 16, 14),
                  {93, 26, 23, 37, false});

    QWidget window;
    window.resize(600, 400);
    zembConfigureUnifiedTitlebar(&window, ZembUnifiedTitlebarMode::unifiedHeader);
    window.show();
    // The kit's buttons sit where the header bar expects them: no jump from the initial value.
    expectMetrics(zembMeasureTitlebarMetrics(&window, 16, 14), {93, 26, 33, 47, false});
    // Hidden buttons keep their geometry, so they have to be skipped for being hidden. With all of
    // them gone the bottom falls from 33 to 23 and the sidebar clearance from 47 to 37.
    auto* buttons = window.findChild<ZembWindowButtons*>();
    for (ZembWindowButton* button : buttons->buttons())
        button->hide();
    expectMetrics(zembMeasureTitlebarMetrics(&window, 16, 14), {93, 26, 23, 37, false});
    // A window never configured has no buttons to measure.
    QWidget plain;
    expectMetrics(zembMeasureTitlebarMetrics(&plain, 16, 14), {93, 26, 23, 37, false});
}

// The window is shown before it is configured, because Qt hides a visible widget when its window
// flags change. The second call must build on the first: still one set of buttons, and eight grips
// rather than sixteen.
TEST(ZembUnifiedTitlebar, ConfiguringTwiceLeavesOneMarkerAndOneSetOfControls) {
    QWidget window;
    window.show();
    zembConfigureUnifiedTitlebar(&window, ZembUnifiedTitlebarMode::unifiedHeader);
    zembConfigureUnifiedTitlebar(&window, ZembUnifiedTitlebarMode::unifiedHeader);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.isVisible()) << "becoming frameless must not hide a shown window";
    EXPECT_EQ(window.property(ZembUnifiedTitlebar::markerProperty).toString(), "ruv.idazezodu.unifiedTitlebar");
    EXPECT_EQ(window.findChildren<ZembWindowButtons*>().size(), 1);
    EXPECT_EQ(window.findChildren<ZembWindowEdgeGrip*>().size(), 8);

    // Another marker is replaced for a header bar, and left alone for a full-height sidebar.
    struct Row {
        ZembUnifiedTitlebarMode mode;
        const char* before;
        QVariant after;
    };
    // The invalid QVariant means the property is gone: the sidebar mode removes the kit's own
    // marker but keeps a foreign one.
    const Row rows[] = {
        {ZembUnifiedTitlebarMode::unifiedHeader, "other.toolbar", QString("ruv.idazezodu.unifiedTitlebar")},
        {ZembUnifiedTitlebarMode::fullHeightSidebar, "other.toolbar", QString("other.toolbar")},
        {ZembUnifiedTitlebarMode::fullHeightSidebar, "ruv.idazezodu.unifiedTitlebar", QVariant()},
    };
    for (const Row& row : rows) {
        QWidget other;
        other.setProperty(ZembUnifiedTitlebar::markerProperty, QString(row.before));
        zembConfigureUnifiedTitlebar(&other, row.mode);
        EXPECT_EQ(other.property(ZembUnifiedTitlebar::markerProperty), row.after) << row.before;
    }
}

TEST(ZembUnifiedTitlebar, TheObserverReportsOnlyChangedMetrics) {
    QWidget window;
    window.resize(640, 420);
    std::vector<Metrics> reports;
    // Declared after the window and the reports, so it is destroyed before either of them. The
    // callback is set before attach because the first report already comes from attaching.
    ZembTitlebarObserver observer;
    observer.onMetricsChange = [&](const Metrics& metrics) { reports.push_back(metrics); };
    window.show();
    observer.attach(&window);
    zembFlushEvents();
    ASSERT_EQ(reports.size(), 1u) << "one report at once; the queued second one finds nothing new";
    // A bottom of 33 and a clearance of 47 belong to the kit's own buttons; a window without them
    // measures 23 and 37.
    expectMetrics(reports[0], {93, 26, 33, 47, false});

    // A resize moves no button: measured again, reported never.
    window.resize(900, 600);
    ASSERT_TRUE(zembWaitUntil([&] { return window.size() == QSize(900, 600); }));
    zembFlushEvents();
    EXPECT_EQ(reports.size(), 1u);

    // The count is awaited because the new state may arrive later through the event loop. Going
    // back to normal repeats the very first values, yet it counts as a change from the full-screen
    // report before it.
    window.showFullScreen();
    ASSERT_TRUE(zembWaitUntil([&] { return reports.size() == 2; }));
    expectMetrics(reports[1], {16, 26, 0, 16, true});
    window.showNormal();
    ASSERT_TRUE(zembWaitUntil([&] { return reports.size() == 3; }));
    expectMetrics(reports[2], {93, 26, 33, 47, false});

    // Detached, it reports nothing; the last report survives.
    observer.attach(nullptr);
    window.showFullScreen();
    zembFlushEvents();
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(observer.observedWindow(), nullptr);
    ASSERT_TRUE(observer.lastReported().has_value());
}

TEST(ZembUnifiedHeaderBar, PadsByTheNearestMetricsOr93OutsideAnyWindow) {
    ZembUnifiedHeaderBar loose(new QWidget, Qt::black);
    EXPECT_EQ(loose.leadingClearance(), 93);
    EXPECT_EQ(loose.layout()->contentsMargins(), QMargins(93, 8, 14, 8));
    EXPECT_EQ(loose.minimumHeight(), 52);

    StudioLikeWindow studio;
    studio.window.show();
    zembFlushEvents();
    EXPECT_EQ(studio.window.property(ZembUnifiedTitlebar::markerProperty).toString(), "ruv.idazezodu.unifiedTitlebar");
    EXPECT_EQ(studio.header->leadingClearance(), 93);
    // The published metrics reach the header bar as they change.
    studio.window.showFullScreen();
    ASSERT_TRUE(zembWaitUntil([&] { return studio.header->leadingClearance() == 16; }));
    EXPECT_EQ(studio.header->layout()->contentsMargins().left(), 16);
    EXPECT_FALSE(studio.window.findChild<ZembWindowButtons*>()->isVisible()) << "full screen hides the buttons";

    // A sidebar below the same root is padded below the buttons.
    auto* sidebar = new QWidget(studio.root);
    // Created while the window is full screen, it must start from the metrics in force, 16 + 4 =
    // 20, without waiting for the next change. Back in a normal window it follows to 47 + 4 = 51.
    auto* clearance = new ZembSidebarTitlebarClearance(sidebar, 4);
    EXPECT_EQ(clearance->topPadding(), 16 + 4);
    studio.window.showNormal();
    ASSERT_TRUE(zembWaitUntil([&] { return clearance->topPadding() == 47 + 4; }));
    EXPECT_EQ(sidebar->contentsMargins().top(), 51);
}

// A missing value and the value "lower" both end in Maximize; in this table only "minimize" and
// "none" lead elsewhere.
TEST(ZembWindowDragArea, ADoubleClickDoesWhatTheDesktopSettingAsks) {
    struct Row {
        std::optional<std::string> desktopValue;
        QString action;
        Qt::WindowStates after;
    };
    const Row rows[] = {
        {std::nullopt, "Maximize", Qt::WindowMaximized},
        {"toggle-maximize", "Maximize", Qt::WindowMaximized},
        {"lower", "Maximize", Qt::WindowMaximized},
        {"minimize", "Minimize", Qt::WindowMinimized},
        {"none", "None", Qt::WindowNoState},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.desktopValue.value_or("(missing)"));
        // The override belongs to the class, not to one drag area, and the lambda refers to this
        // test's rows. It is cleared after the loop, or later tests would call it when those rows
        // no longer exist.
        ZembWindowDragArea::setDesktopValueOverride([&] { return row.desktopValue; });
        EXPECT_EQ(ZembWindowDragArea::doubleClickAction(), row.action);
        StudioLikeWindow studio;
        studio.window.show();
        studio.header->resize(800, 52);
        sendDoubleClick(studio.header->dragArea());
        // The mask drops other state bits, so a window that is merely active still compares equal
        // to WindowNoState.
        EXPECT_EQ(studio.window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), row.after);
    }
    ZembWindowDragArea::setDesktopValueOverride({});

    // The header's own controls keep their clicks: the drag area lies under them.
    StudioLikeWindow studio;
    studio.window.show();
    zembFlushEvents();
    // mapTo requires the header to be an ancestor of the button, and the flush above lets the
    // layouts place both before their positions are read.
    const QPoint onAction = studio.action->mapTo(studio.header, studio.action->rect().center());
    EXPECT_EQ(studio.header->childAt(onAction), studio.action);
    // A y of 4 lies within the header's top margin of 8, above the row, so the drag area is what
    // is found there.
    EXPECT_EQ(studio.header->childAt(QPoint(studio.header->width() / 3, 4)), studio.header->dragArea());
    // An empty part of the row itself passes its clicks on to the drag area.
    ZembWindowDragArea::setDesktopValueOverride([] { return std::optional<std::string>("minimize"); });
    // Sent to the row itself, so the window is minimised only if the row hands the events on.
    sendDoubleClick(studio.header->row());
    ZembWindowDragArea::setDesktopValueOverride({});
    EXPECT_TRUE(studio.window.windowState() & Qt::WindowMinimized);
}

// The order of buttons() matters here: 0 closes, 1 minimises and 2 switches between maximised and
// normal. Closing comes last because it hides the window.
TEST(ZembWindowButtons, CloseMinimiseAndZoomTheirWindow) {
    StudioLikeWindow studio;
    studio.window.show();
    const auto buttons = studio.window.findChild<ZembWindowButtons*>()->buttons();
    EXPECT_EQ(buttons[0]->objectName(), "zembCloseButton");
    buttons[2]->click();
    EXPECT_TRUE(studio.window.windowState() & Qt::WindowMaximized);
    buttons[2]->click();
    EXPECT_FALSE(studio.window.windowState() & Qt::WindowMaximized);
    buttons[1]->click();
    EXPECT_TRUE(studio.window.windowState() & Qt::WindowMinimized);
    studio.window.showNormal();
    buttons[0]->click();
    EXPECT_FALSE(studio.window.isVisible());
}

namespace {

// A grip that counts the resizes it asks the window system for.
class CountingGrip final : public ZembWindowEdgeGrip {
public:
    using ZembWindowEdgeGrip::ZembWindowEdgeGrip;
    int started = 0;

protected:
    // Answers true as if the window system had accepted, so the test counts requests without
    // starting a real resize.
    bool startResize() override {
        ++started;
        return true;
    }
};

// The button is the one that caused the event, while held is the set still down after it: a
// release names a button it no longer holds, and a move names none. The point is in the target's
// own coordinates.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// A window manager handed a resize after the button came up keeps resizing with the pointer
// until the next click: a grip asks only once the pointer travels with the button held.
TEST(ZembUnifiedTitlebar, AGripResizesOnlyOnceThePointerTravelsWithTheButtonHeld) {
    QWidget window;
    window.resize(600, 400);
    auto* grip = new CountingGrip(Qt::RightEdge, &window);
    window.show();
    const QPoint middle = grip->rect().center();
    // One pixel past Qt's drag threshold: with a threshold of 10 the pointer travels 11 pixels to
    // the left. It may leave the grip, which does not matter because the events are sent to the
    // grip directly.
    const QPoint far = middle - QPoint(QApplication::startDragDistance() + 1, 0);

    sendMouse(grip, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(grip, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(grip->started, 0) << "a click resizes nothing";
    sendMouse(grip, QEvent::MouseMove, far, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(grip->started, 0) << "nor does a move after it";

    sendMouse(grip, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(grip, QEvent::MouseMove, middle - QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(grip->started, 0) << "a jitter of the hand is no drag";
    sendMouse(grip, QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(grip->started, 1);
    // Another 20 pixels with the button still down must not ask again, since the first request
    // already handed the resize over.
    sendMouse(grip, QEvent::MouseMove, far - QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(grip->started, 1) << "one resize per press";
    sendMouse(grip, QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton);

    sendMouse(grip, QEvent::MouseButtonPress, middle, Qt::RightButton, Qt::RightButton);
    sendMouse(grip, QEvent::MouseMove, far, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(grip->started, 1) << "only the left button resizes";
}
