/*
 * Places invisible resize strips round a window and starts a system resize when one is dragged.
 * Each grip is a child of the window and filters its events, so it recomputes its own place on
 * every resize or state change. A press is only remembered; the resize begins in the move handler
 * once the drag distance is reached.
 */
#include "ZembKit/ui/Shell/ZembWindowEdgeGrip.hpp"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

Qt::CursorShape cursorFor(Qt::Edges edges) {
    // Corners are matched by exact value before the single-edge test below, which would also
    // accept them and give a horizontal cursor.
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

}  // namespace

ZembWindowEdgeGrip::ZembWindowEdgeGrip(Qt::Edges edges, QWidget* window)
    : QWidget(window), edges_(edges), window_(window) {
    setObjectName("zembWindowEdgeGrip");
    setCursor(cursorFor(edges));
    window->installEventFilter(this);
    // Sets the first geometry and visibility, as the filter only reacts to later events.
    follow();
}

void ZembWindowEdgeGrip::install(QWidget* window) {
    // Only direct children count, so grips inside a nested widget do not stop the window from
    // getting its own.
    if (window->findChild<ZembWindowEdgeGrip*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    const Qt::Edges all[] = {Qt::TopEdge,
                             Qt::BottomEdge,
                             Qt::LeftEdge,
                             Qt::RightEdge,
                             Qt::TopEdge | Qt::LeftEdge,
                             Qt::TopEdge | Qt::RightEdge,
                             Qt::BottomEdge | Qt::LeftEdge,
                             Qt::BottomEdge | Qt::RightEdge};
    for (Qt::Edges edges : all)
        new ZembWindowEdgeGrip(edges, window);
}

void ZembWindowEdgeGrip::follow() {
    // Corners are squares of twice the thickness and the sides fill the space between them without
    // overlap. For an 800 by 600 window the top strip is (10, 0, 780, 5), the right one (795, 10,
    // 5, 580) and the bottom-right corner (790, 590, 10, 10).
    const int w = window_->width(), h = window_->height(), t = thickness, corner = 2 * thickness;
    QRect area;
    if (edges_ == Qt::TopEdge) {
        area = QRect(corner, 0, w - 2 * corner, t);
    } else if (edges_ == Qt::BottomEdge) {
        area = QRect(corner, h - t, w - 2 * corner, t);
    } else if (edges_ == Qt::LeftEdge) {
        area = QRect(0, corner, t, h - 2 * corner);
    } else if (edges_ == Qt::RightEdge) {
        area = QRect(w - t, corner, t, h - 2 * corner);
    } else {
        const int x = (edges_ & Qt::LeftEdge) ? 0 : w - corner;
        const int y = (edges_ & Qt::TopEdge) ? 0 : h - corner;
        area = QRect(x, y, corner, corner);
    }
    setGeometry(area);
    const Qt::WindowStates state = window_->windowState();
    setVisible(!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    raise();
}

void ZembWindowEdgeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressedAt_ = event->position().toPoint();
    event->accept();
}

void ZembWindowEdgeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the request, so a refused resize is not asked for again until the next press.
    pressedAt_.reset();
    startResize();
}

void ZembWindowEdgeGrip::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

bool ZembWindowEdgeGrip::startResize() {
    // The window has no handle before its native window exists; the result is then false and
    // nothing is resized.
    return window_->windowHandle() && window_->windowHandle()->startSystemResize(edges_);
}

bool ZembWindowEdgeGrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::WindowStateChange) {
            follow();
        } else if (type == QEvent::ChildAdded) {
            // A child added later is stacked on top and would otherwise cover the grip and take
            // its presses.
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}
