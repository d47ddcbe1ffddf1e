/*
 * Checks where floating panels appear, how they are dismissed and how dragging works, for the
 * panel controller, the draggable panel and the tear-off region. The pointer comes from functions
 * supplied by the tests, and so do the screens where placement is checked, so the results do not
 * hang on the real desktop. Mouse input is synthetic: a helper sets the pointer first and then
 * sends the event, because the widgets ask for the pointer's position while they handle it.
 * Widgets to be dragged must be shown and in place before the first press, so the tests wait for
 * that. The drag fixtures write callbacks to a log, which makes their order part of the check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "ZembKit/ui/Shell/ZembDraggableFloatingPanel.hpp"
#include "ZembKit/ui/Shell/ZembFloatingPanelController.hpp"
#include "ZembKit/ui/Shell/ZembTearOffDragRegion.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"

namespace {

// Two screens side by side; the second is shorter and has no panel at its top.
const std::vector<ZembScreenArea> twoScreens = {
    {QRectF(0, 0, 1920, 1080), QRectF(0, 24, 1920, 1056), true},
    {QRectF(1920, 0, 1280, 800), QRectF(1920, 0, 1280, 760), false},
};

// Builds the two functions that a controller asks for its surroundings. Each holds its own copy,
// so they stay valid after the arguments are gone and give the same answer on every call.
ZembPointerAndScreens fixed(QPointF pointer, std::vector<ZembScreenArea> screens) {
    return {[pointer] { return pointer; }, [screens] { return screens; }};
}

// Makes a new widget without a parent on each call, so two shows never share one content widget.
QWidget* emptyContent() {
    return new QWidget();
}

TEST(ZembFloatingPanelController, PlacesThePanelAtTheAnchorOrCentredOnThePointersScreen) {
    const QSizeF size(300, 150);
    struct Case {
        const char* name;
        QPointF pointer;
        std::vector<ZembScreenArea> screens;
        bool centred;
        std::optional<QRectF> anchor;
        // Expected top-left corner of the panel on the desktop; it can be negative.
        QPoint topLeft;
    };
    // The panel is 300 by 150. For the anchor, the bottom is 200 + 30 = 230, so the top is 230 -
    // 150 = 80. On the first screen the visible centre is (960, 552), giving 960 - 150 = 810 and
    // 552 - 40 - 75 = 437. The single 800 by 600 screen gives 250 and 300 - 115 = 185. On the
    // short screen the usual rule gives -65, with the bottom at 85; that is below 100 - 24 = 76,
    // so the top becomes 76 - 150 = -74.
    const Case cases[] = {
        // The panel's bottom-left corner sits on the anchor's bottom-left corner.
        {"anchor wins over centring", {10, 10}, twoScreens, true, QRectF(100, 200, 50, 30), {100, 80}},
        // Centre 40 above the visible centre (2560, 380): the top is 380 - 40 - 75.
        {"pointer on the second screen", {2000, 100}, twoScreens, true, std::nullopt, {2410, 265}},
        {"pointer on the first screen", {50, 900}, twoScreens, true, std::nullopt, {810, 437}},
        {"pointer off every screen: the main one", {-500, -500}, twoScreens, true, std::nullopt, {810, 437}},
        {"no main screen: the first one",
         {-500, -500},
         {{QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600), false}},
         true,
         std::nullopt,
         {250, 185}},
        // A short visible frame: the bottom edge stays 24 above the visible bottom.
        {"short screen", {10, 10}, {{QRectF(0, 0, 800, 100), QRectF(0, 0, 800, 100), true}}, true, std::nullopt,
         {250, -74}},
        {"no screens: stays put", {10, 10}, {}, true, std::nullopt, {7, 9}},
        {"not centred, no anchor: stays put", {2000, 100}, twoScreens, false, std::nullopt, {7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZembFloatingPanelController controller(size, false, {}, fixed(c.pointer, c.screens));
        // An anchor without size has its bottom at 159, and 159 - 150 = 9. The known start gives
        // the rows that stay put a position to keep.
        controller.show(false, QRectF(7, 159, 0, 0), emptyContent);  // first place it at (7, 9)
        ASSERT_EQ(controller.panel()->pos(), QPoint(7, 9));
        // The same controller is shown again while visible, so this also covers placing a panel
        // that is already there.
        controller.show(c.centred, c.anchor, emptyContent);
        EXPECT_EQ(controller.panel()->pos(), c.topLeft);
        EXPECT_EQ(controller.panel()->size(), size.toSize());
        EXPECT_TRUE(controller.isVisible());
        controller.hide();
    }
}

TEST(ZembFloatingPanelController, EveryDismissalCallsOnDismissOnce) {
    int dismissed = 0;
    // The callback runs even though no panel was ever made, so a host may rely on it after every
    // hide() call.
    ZembFloatingPanelController neverShown(QSizeF(200, 100), true, [&dismissed] { ++dismissed; });
    neverShown.hide();
    EXPECT_EQ(dismissed, 1) << "hide() without a panel";
    EXPECT_FALSE(neverShown.isVisible());

    dismissed = 0;
    ZembFloatingPanelController controller(QSizeF(200, 100), true, [&dismissed] { ++dismissed; },
                                           fixed({0, 0}, twoScreens));
    // toggle() shows a hidden panel and hides a visible one; the same call further down therefore
    // closes it.
    controller.toggle(true, std::nullopt, emptyContent);
    // The panel has to be active before it is hidden. Hiding it then also takes its focus away,
    // and with dismissOnResignKey set that could count as a second dismissal.
    ASSERT_TRUE(zembWaitFor([&] { return QApplication::activeWindow() == controller.panel(); }));
    controller.toggle(true, std::nullopt, emptyContent);
    EXPECT_FALSE(controller.isVisible());
    // Lets focus changes that are still queued arrive before counting, since a second dismissal
    // could come late.
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed, 1) << "hiding the focused panel is one dismissal, not two";

    // Escape.
    controller.show(true, std::nullopt, [] { return new QLineEdit(); });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(controller.panel(), &escape);
    EXPECT_FALSE(controller.isVisible());
    // The counter was not reset after the toggle, so the total is 1 + 1 = 2.
    EXPECT_EQ(dismissed, 2);

    // Losing focus to another window, with and without dismissOnResignKey.
    QWidget other;
    // Without the flag the panel stays visible and nothing is counted; with it, one loss of focus
    // hides the panel and counts once.
    for (bool dismissOnResignKey : {false, true}) {
        SCOPED_TRACE(dismissOnResignKey);
        int count = 0;
        // Despite its name, this variable is the controller; the window is what its panel()
        // returns. The counter is declared first and so outlives the callback that refers to it.
        ZembFloatingPanelController panel(QSizeF(200, 100), dismissOnResignKey, [&count] { ++count; },
                                          fixed({0, 0}, twoScreens));
        panel.show(true, std::nullopt, emptyContent);
        ASSERT_TRUE(zembWaitFor([&] { return QApplication::activeWindow() == panel.panel(); }));
        ASSERT_TRUE(zembFocus(&other));
        EXPECT_EQ(panel.isVisible(), !dismissOnResignKey);
        EXPECT_EQ(count, dismissOnResignKey ? 1 : 0);
    }
}

TEST(ZembFloatingPanelController, ThePanelMovesWhenItsBackgroundIsDragged) {
    // Captured by reference below, so each change made by the mouse helper is what the controller
    // reads next.
    QPointF pointer(600, 400);
    ZembFloatingPanelController controller(QSizeF(240, 120), false, {},
                                           {[&pointer] { return pointer; }, [] { return twoScreens; }});
    QLineEdit* field = nullptr;
    // The anchor's bottom is 320 and the panel is 120 high, so it opens at (100, 200). The field
    // covers x 10 to 210 and y 80 to 110 of the content, which leaves the upper part as bare
    // background.
    controller.show(false, QRectF(100, 320, 0, 0), [&field] {
        auto* content = new QWidget();
        field = new QLineEdit(content);
        field->setGeometry(10, 80, 200, 30);
        return content;
    });
    QWidget* panel = controller.panel();
    ASSERT_TRUE(zembWaitFor([panel] { return panel->pos() == QPoint(100, 200); }));
    auto mouse = [&](QEvent::Type type, QPointF local, QPointF screen) {
        pointer = screen;
        QMouseEvent event(type, local, screen, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // Sent to the window rather than to a widget, so Qt finds the child under the local
        // position, as it does for real input. This lets the press on the text field reach the
        // field.
        QCoreApplication::sendEvent(panel->windowHandle(), &event);
    };
    struct Case {
        const char* name;
        QPointF pressedAt;  // in the panel
        QPoint movedTo;
    };
    // The rows depend on their order. The first moves the panel from (100, 200) by (40, 30) to
    // (140, 230); the second presses inside the field and expects the panel to remain where the
    // first left it.
    const Case cases[] = {
        {"background", {120, 30}, {140, 230}},
        {"text field keeps its press", {40, 90}, {140, 230}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF start = QPointF(panel->pos()) + c.pressedAt;
        mouse(QEvent::MouseButtonPress, c.pressedAt, start);
        mouse(QEvent::MouseMove, c.pressedAt, start + QPointF(20, 10));
        // Both moves are measured from the press. Adding them up instead would shift the panel by
        // (60, 40) and fail the check.
        mouse(QEvent::MouseMove, c.pressedAt, start + QPointF(40, 30));
        mouse(QEvent::MouseButtonRelease, c.pressedAt, start + QPointF(40, 30));
        EXPECT_EQ(panel->pos(), c.movedTo);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    controller.hide();
}

// A draggable panel at (300, 200) holding a button and a line edit, with the pointer
// under the test's control; mouse events enter through the window, as the system's do.
class DraggablePanel : public ::testing::Test {
protected:
    // Every callback writes one line to the log, with the position where there is one, so a test
    // compares a whole drag with a single list. The wait matters because the window system may
    // place the window later than show() returns.
    void SetUp() override {
        panel.setGeometry(300, 200, 240, 120);
        button->setGeometry(10, 10, 100, 30);
        field->setGeometry(10, 60, 200, 30);
        panel.setScreenMouseLocationProvider([this] { return pointer; });
        panel.setOnDragBegan([this](QRectF frame) { log.push_back("began " + text(frame.topLeft())); });
        panel.setOnDragMoved([this](QRectF frame) { log.push_back("moved " + text(frame.topLeft())); });
        panel.setOnDragEnded([this](QPointF origin) { log.push_back("ended " + text(origin)); });
        panel.setOnDragCancelled([this] { log.push_back("cancelled"); });
        panel.setOnEscapePressed([this] { log.push_back("escape"); });
        QObject::connect(button, &QPushButton::clicked, [this] { log.push_back("clicked"); });

        panel.show();
        ASSERT_TRUE(zembWaitFor([this] { return panel.pos() == QPoint(300, 200); }));
    }
    // Runs after every test of this fixture, so a drag that ends, is cancelled or never starts
    // must leave no override cursor behind.
    void TearDown() override { EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "cursor left pushed"; }

    static std::string text(QPointF point) {
        return std::to_string(qRound(point.x())) + "," + std::to_string(qRound(point.y()));
    }
    // A move is caused by no button but still has the left one held, while a release names the
    // button and holds none. Qt's own events follow this pattern.
    void mouse(QEvent::Type type, QPointF local, QPointF screen) {
        pointer = screen;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, screen, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(panel.windowHandle(), &event);
    }

    // Comes before button and field, since both are created with it as parent. The parent deletes
    // them, so they are plain pointers.
    ZembDraggableFloatingPanel panel;
    QPushButton* button = new QPushButton("Go", &panel);
    QLineEdit* field = new QLineEdit(&panel);
    QPointF pointer;
    std::vector<std::string> log;
};

// Three pixels are still a press and four start the drag. The panel then jumps by the full
// distance from the press, so the first report is 200 + 4 = 204 and not 200. The next is again
// measured from the press: (300 + 30, 200 - 20) = (330, 180).
TEST_F(DraggablePanel, MovesOnlyFromFourPixelsAndByTheWholeOffset) {
    const QPointF start(500, 500);
    mouse(QEvent::MouseButtonPress, {150, 50}, start);
    mouse(QEvent::MouseMove, {153, 50}, start + QPointF(3, 0));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(panel.isDragging());
    mouse(QEvent::MouseMove, {150, 54}, start + QPointF(0, 4));
    mouse(QEvent::MouseMove, {150, 54}, start + QPointF(30, -20));
    // The release is at the same point as the last move, so it adds only the end of the drag.
    mouse(QEvent::MouseButtonRelease, {150, 54}, start + QPointF(30, -20));
    EXPECT_EQ(log, (std::vector<std::string>{"began 300,204", "moved 300,204", "moved 330,180", "ended 330,180"}));
    EXPECT_EQ(panel.pos(), QPoint(330, 180));
    EXPECT_FALSE(panel.isTrackingPotentialDrag());
}

TEST_F(DraggablePanel, ADragFromAButtonNeverClicksIt) {
    // Without a drag the button clicks: the events do reach it.
    mouse(QEvent::MouseButtonPress, {20, 20}, {320, 220});
    // A shift of (2, 1) stays under the four pixels, so the press remains an ordinary click.
    mouse(QEvent::MouseMove, {22, 21}, {322, 221});
    mouse(QEvent::MouseButtonRelease, {22, 21}, {322, 221});
    EXPECT_EQ(log, std::vector<std::string>{"clicked"});
    log.clear();

    mouse(QEvent::MouseButtonPress, {20, 20}, {320, 220});
    // The local position stays the same because the panel moves along with the pointer. The
    // release therefore happens over the button and would click it if the button still held its
    // press.
    mouse(QEvent::MouseMove, {20, 20}, {360, 220});
    mouse(QEvent::MouseButtonRelease, {20, 20}, {360, 220});
    EXPECT_EQ(log, (std::vector<std::string>{"began 340,200", "moved 340,200", "ended 340,200"}));
    // The button did receive the press, so starting the drag has to undo its pressed look as well
    // as prevent the click.
    EXPECT_FALSE(button->isDown());
}

TEST_F(DraggablePanel, TextFieldsKeepTheirPresses) {
    mouse(QEvent::MouseButtonPress, {20, 70}, {320, 270});
    // Forty pixels are well past the threshold, so only the place of the press, inside the field,
    // keeps the panel still.
    mouse(QEvent::MouseMove, {60, 70}, {360, 270});
    mouse(QEvent::MouseButtonRelease, {60, 70}, {360, 270});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(panel.pos(), QPoint(300, 200));
}

TEST_F(DraggablePanel, EscapeDuringADragCancelsItWhereItIs) {
    mouse(QEvent::MouseButtonPress, {150, 50}, {500, 500});
    mouse(QEvent::MouseMove, {150, 50}, {510, 500});
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The cancel is reported before the escape. The panel keeps the ten pixels it has moved
    // instead of going back to where the drag began.
    QCoreApplication::sendEvent(&panel, &escape);
    EXPECT_EQ(log, (std::vector<std::string>{"began 310,200", "moved 310,200", "cancelled", "escape"}));
    EXPECT_EQ(panel.pos(), QPoint(310, 200));
    // The release that follows is an ordinary one.
    mouse(QEvent::MouseButtonRelease, {150, 50}, {510, 500});
    // After a cancelled drag the release must not report an end, so the log keeps its four
    // entries.
    EXPECT_EQ(log.size(), 4u);
    // Escape without a drag reports only the escape; hiding mid-drag cancels.
    QCoreApplication::sendEvent(&panel, &escape);
    mouse(QEvent::MouseButtonPress, {150, 50}, {500, 500});
    mouse(QEvent::MouseMove, {150, 50}, {500, 520});
    // Hiding cancels without reporting an escape. This drag began from (310, 200), so its position
    // is 200 + 20 = 220.
    panel.hide();
    EXPECT_EQ(log, (std::vector<std::string>{"began 310,200", "moved 310,200", "cancelled", "escape", "escape",
                                             "began 310,220", "moved 310,220", "cancelled"}));
}

// A tear-off region filling a 200 × 100 window at (100, 100).
class TearOff : public ::testing::Test {
protected:
    void SetUp() override {
        // Frameless, so the window's frame is its geometry.
        host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        host.setGeometry(100, 100, 200, 100);
        region->setGeometry(0, 0, 200, 100);
        region->setScreenMouseLocationProvider([this] { return pointer; });
        host.show();
        // The tests use desktop coordinates, so the window must really cover x 100 to 300 and y
        // 100 to 200 before the first press.
        ASSERT_TRUE(zembWaitFor([this] { return host.frameGeometry().topLeft() == QPoint(100, 100); }));
    }
    void TearDown() override { EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); }

    // The local position is the same for each event, so distance and leaving can only be worked
    // out from the desktop position. The event goes directly to the region, not through the
    // window.
    void mouse(QEvent::Type type, QPointF screen) {
        pointer = screen;
        QMouseEvent event(type, QPointF(10, 10), screen, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(region, &event);
    }

    QWidget host;
    std::vector<std::string> log;
    // Created as a child of the host, which must therefore be declared first and deletes it later.
    // The two functions report crossings of the window's edge and the point of a drop outside.
    ZembTearOffDragRegion* region = new ZembTearOffDragRegion(
        [this](bool outside) { log.push_back(outside ? "out" : "in"); },
        [this](QPointF point) {
            log.push_back("dropped " + std::to_string(qRound(point.x())) + "," + std::to_string(qRound(point.y())));
        },
        &host);
    QPointF pointer;
};

TEST_F(TearOff, CountsOnlyFromEightPixels) {
    // Pressed 2 px inside the right edge; the window counts 4 px larger.
    mouse(QEvent::MouseButtonPress, {298, 150});
    mouse(QEvent::MouseMove, {305, 150});  // 7 px away, already outside
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    mouse(QEvent::MouseMove, {306, 150});  // 8 px
    EXPECT_EQ(log, std::vector<std::string>{"out"});
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseButtonRelease, {306, 150});
    // A release outside first reports "in", so that whatever "out" switched on is switched off
    // again, and then the drop.
    EXPECT_EQ(log, (std::vector<std::string>{"out", "in", "dropped 306,150"}));
}

TEST_F(TearOff, ReportsLeavingReturningAndWhereItWasDropped) {
    struct Case {
        const char* name;
        std::vector<QPointF> path;
        std::vector<std::string> expected;
    };
    // With the slack, inside means x 96 to 304 and y 96 to 204. The point (150, 97) is above the
    // window but within that area, so it reports nothing. A release inside never reports a drop,
    // and one outside adds "in" and the drop to what the moves have logged.
    const Case cases[] = {
        {"out and back in, released inside", {{150, 150}, {150, 40}, {150, 140}}, {"out", "in"}},
        {"inside the slack counts as inside", {{150, 150}, {150, 97}}, {}},
        {"released outside", {{150, 150}, {400, 400}}, {"out", "in", "dropped 400,400"}},
        {"out, in, out again", {{150, 150}, {150, 40}, {150, 150}, {20, 150}}, {"out", "in", "out", "in",
                                                                                 "dropped 20,150"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The first point of every path is 50 pixels from this press, so the drag counts from the
        // first move on and the rows test only the crossings.
        mouse(QEvent::MouseButtonPress, {200, 150});
        for (QPointF point : c.path)
            mouse(QEvent::MouseMove, point);
        // Released at the last point of the path, so that point alone decides whether there is a
        // drop.
        mouse(QEvent::MouseButtonRelease, c.path.back());
        EXPECT_EQ(log, c.expected);
        EXPECT_FALSE(region->isTracking());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

}  // namespace
