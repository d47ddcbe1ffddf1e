/*
 * Moves a window by its background, using an event filter on the native window. A left press on
 * ordinary content arms tracking and records the pointer and window positions; moves past the
 * threshold turn it into a drag, and the release ends it. Until a drag starts, events pass on to
 * the children, so buttons still click. Escape, hiding and loss of activation go through one reset
 * that reports a running drag as cancelled.
 */
#include "ZembKit/ui/Shell/ZembDraggableFloatingPanel.hpp"

#include <QAbstractSlider>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>
#include <cmath>

namespace {

// Far outside every widget: a control that saw the press sees the release there and
// does not act on it.
constexpr QPointF releaseOutside(-10000, -10000);

}  // namespace

ZembDraggableFloatingPanel::ZembDraggableFloatingPanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), screenMouseLocationProvider_([] { return QPointF(QCursor::pos()); }) {}

ZembDraggableFloatingPanel::~ZembDraggableFloatingPanel() {
    // The override cursor belongs to the whole application, so a panel destroyed in mid-drag would
    // otherwise leave the closed hand behind.
    popClosedHand();
}

void ZembDraggableFloatingPanel::setScreenMouseLocationProvider(std::function<QPointF()> provider) {
    // An empty provider brings back the cursor default, so the drag code can call it without a
    // test.
    screenMouseLocationProvider_ = provider ? std::move(provider) : [] { return QPointF(QCursor::pos()); };
}

void ZembDraggableFloatingPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window exists by now; in the constructor windowHandle() would still be null.
    watchWindow();
}

// Every mouse event of the window passes its QWindow before Qt hands it to a child
// widget, so the panel sees presses on its children first, as a window's own event
// dispatch would.
void ZembDraggableFloatingPanel::watchWindow() {
    QWindow* window = windowHandle();
    // Showing the panel again with the same window changes nothing; a recreated window gets the
    // filter in place of the old one.
    if (window == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    if (window)
        window->installEventFilter(this);
}

bool ZembDraggableFloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watchedWindow_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            return leftButtonPressed(mouse->position());
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton)
            return leftButtonDragged();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            return leftButtonReleased(watchedWindow_, event);
        break;
    }
    default:
        break;
    }
    return false;
}

bool ZembDraggableFloatingPanel::leftButtonPressed(QPointF windowPosition) {
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    popClosedHand();
    // childAt gives the deepest child, or null over bare background, which counts as draggable.
    QWidget* hit = childAt(windowPosition.toPoint());
    if (hit && isInteractiveControlThatTracksDrag(hit))
        return false;
    trackingPotentialDrag_ = true;
    dragStartScreenPoint_ = screenMouseLocationProvider_();
    dragStartWindowOrigin_ = QPointF(pos());
    return false;
}

bool ZembDraggableFloatingPanel::leftButtonDragged() {
    if (!trackingPotentialDrag_)
        return false;
    // The offset runs from the press, not from the last move, so rounding does not add up. With
    // the window at (100, 50), an offset of (3, 3) is about 4.24 long and moves it to (103, 53);
    // (2, 3), about 3.61, is still a click.
    const QPointF offset = screenMouseLocationProvider_() - dragStartScreenPoint_;
    if (didStartDragging_) {
        moveTo(dragStartWindowOrigin_ + offset);
        if (onDragMoved_)
            onDragMoved_(QRectF(origin_, QSizeF(size())));
        return true;
    }
    if (std::hypot(offset.x(), offset.y()) < dragThreshold)
        return false;
    didStartDragging_ = true;
    pushClosedHand();
    moveTo(dragStartWindowOrigin_ + offset);
    // Both callbacks get this one frame, began before moved, even if the first of them moves the
    // window.
    const QRectF frame(origin_, QSizeF(size()));
    if (onDragBegan_)
        onDragBegan_(frame);
    if (onDragMoved_)
        onDragMoved_(frame);
    return true;
}

bool ZembDraggableFloatingPanel::leftButtonReleased(QWindow* window, QEvent* event) {
    if (!didStartDragging_) {
        trackingPotentialDrag_ = false;
        return false;
    }
    const QPointF origin = origin_;
    // The flags must be cleared before the replacement is sent: it passes through this same
    // filter, which then lets it reach the child instead of handling a second release.
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    popClosedHand();
    const auto* received = static_cast<QMouseEvent*>(event);
    QMouseEvent replacement(QEvent::MouseButtonRelease, releaseOutside, releaseOutside, Qt::LeftButton,
                            Qt::NoButton, received->modifiers());
    replacement.setTimestamp(received->timestamp());
    QCoreApplication::sendEvent(window, &replacement);
    if (onDragEnded_)
        onDragEnded_(origin);
    return true;
}

void ZembDraggableFloatingPanel::moveTo(QPointF origin) {
    // The window system may report the new position later; the drag reports the one it set.
    origin_ = origin;
    move(origin.toPoint());
}

void ZembDraggableFloatingPanel::resetDragState(bool notifyCancelled) {
    const bool wasDragging = didStartDragging_;
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    popClosedHand();
    // The state is already cleared here, so a callback that hides the panel does not get the
    // cancellation reported twice.
    if (notifyCancelled && wasDragging && onDragCancelled_)
        onDragCancelled_();
}

void ZembDraggableFloatingPanel::cancelOperation() {
    resetDragState(true);
    if (onEscapePressed_)
        onEscapePressed_();
}

void ZembDraggableFloatingPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ZembDraggableFloatingPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate)
        resetDragState(true);
    return QWidget::event(event);
}

void ZembDraggableFloatingPanel::hideEvent(QHideEvent* event) {
    resetDragState(true);
    QWidget::hideEvent(event);
}

// Climbs from the hit widget to its window, because a press in a text edit lands on its viewport,
// a child of the edit.
bool ZembDraggableFloatingPanel::isInteractiveControlThatTracksDrag(QWidget* widget) {
    for (QWidget* view = widget; view; view = view->parentWidget()) {
        if (qobject_cast<QLineEdit*>(view) || qobject_cast<QTextEdit*>(view) || qobject_cast<QPlainTextEdit*>(view) ||
            qobject_cast<QAbstractSlider*>(view) || dynamic_cast<ZembCustomDragTrackingView*>(view))
            return true;
        if (view->isWindow())
            break;
    }
    return false;
}

// Override cursors form a stack; the flag matches one push to one pop, however often either method
// is called.
void ZembDraggableFloatingPanel::pushClosedHand() {
    if (pushedClosedHandCursor_)
        return;
    QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    pushedClosedHandCursor_ = true;
}

void ZembDraggableFloatingPanel::popClosedHand() {
    if (!pushedClosedHandCursor_)
        return;
    QGuiApplication::restoreOverrideCursor();
    pushedClosedHandCursor_ = false;
}
