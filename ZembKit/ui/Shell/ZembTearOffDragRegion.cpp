/*
 * Follows a mouse drag from press to release and tells its callbacks when the pointer crosses the
 * edge of the window and where it was dropped outside. Positions come from the screen location
 * provider rather than from the events, and are compared with the window's frame in screen
 * coordinates. A drag that ends outside first reports false and then the drop.
 */
#include "ZembKit/ui/Shell/ZembTearOffDragRegion.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <cmath>

ZembTearOffDragRegion::ZembTearOffDragRegion(std::function<void(bool)> onTearOffStateChanged,
                                             std::function<void(QPointF)> onTearOffDropped, QWidget* parent)
    : QWidget(parent),
      onTearOffStateChanged_(std::move(onTearOffStateChanged)),
      onTearOffDropped_(std::move(onTearOffDropped)),
      screenMouseLocationProvider_([] { return QPointF(QCursor::pos()); }) {
    setCursor(Qt::OpenHandCursor);
}

// The override cursor belongs to the whole application, so one still pushed in mid-drag must be
// popped here or it would outlive the widget.
ZembTearOffDragRegion::~ZembTearOffDragRegion() {
    if (pushedCursor_)
        QGuiApplication::restoreOverrideCursor();
}

void ZembTearOffDragRegion::setScreenMouseLocationProvider(std::function<QPointF()> provider) {
    // An empty provider falls back to the real cursor, since calling an empty std::function
    // throws.
    screenMouseLocationProvider_ = provider ? std::move(provider) : [] { return QPointF(QCursor::pos()); };
}

void ZembTearOffDragRegion::mousePressEvent(QMouseEvent* event) {
    event->accept();
    isTracking_ = true;
    isOutsideHost_ = false;
    startScreenPoint_ = screenMouseLocationProvider_();
}

void ZembTearOffDragRegion::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!isTracking_)
        return;
    const QRectF frame = QRectF(window()->frameGeometry());
    const QPointF pointer = screenMouseLocationProvider_();
    const QPointF offset = pointer - startScreenPoint_;
    // An offset of (5, 6) is 7.8 long and still counts as a click; (6, 6) is 8.5 and starts the
    // drag.
    if (std::hypot(offset.x(), offset.y()) < startDistance)
        return;
    if (!pushedCursor_) {
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        pushedCursor_ = true;
    }
    // For a frame ending at x = 400, a pointer at 403 is still inside and one at 405 is outside.
    const bool outside =
        !frame.adjusted(-windowSlack, -windowSlack, windowSlack, windowSlack).contains(pointer);
    if (outside == isOutsideHost_)
        return;
    isOutsideHost_ = outside;
    if (onTearOffStateChanged_)
        onTearOffStateChanged_(outside);
}

void ZembTearOffDragRegion::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!isTracking_)
        return;
    // Both values are taken before cleanup, which resets the outside flag.
    const bool wasOutside = isOutsideHost_;
    const QPointF pointer = screenMouseLocationProvider_();
    cleanup();
    if (wasOutside && onTearOffDropped_)
        onTearOffDropped_(pointer);
}

void ZembTearOffDragRegion::cleanup() {
    isTracking_ = false;
    if (isOutsideHost_) {
        isOutsideHost_ = false;
        if (onTearOffStateChanged_)
            onTearOffStateChanged_(false);
    }
    if (pushedCursor_) {
        QGuiApplication::restoreOverrideCursor();
        pushedCursor_ = false;
    }
}
