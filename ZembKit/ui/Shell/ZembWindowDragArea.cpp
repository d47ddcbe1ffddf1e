/*
 * Turns mouse input on empty header space into a window move or the desktop's double-click action.
 * A left press only records its position; the move is handed to the window system once the pointer
 * has gone far enough, and a release or double-click clears the record. The double-click action is
 * read anew each time, from the override if one is set, else from the desktop.
 */
#include "ZembKit/ui/Shell/ZembWindowDragArea.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include "ZembKit/ui/Shell/ZembDesktopSetting.hpp"
#include "ZembKit/ui/Shell/ZembWindowButtons.hpp"

namespace {

// Function-local static, so the reader exists from its first use and is shared by all drag areas.
std::function<std::optional<std::string>()>& desktopValueOverride() {
    static std::function<std::optional<std::string>()> reader;
    return reader;
}

}  // namespace

ZembWindowDragArea::ZembWindowDragArea(QWidget* parent) : QWidget(parent) {
    setObjectName("zembWindowDragArea");
    setAttribute(Qt::WA_TranslucentBackground);
}

QString ZembWindowDragArea::actionForDesktopValue(const std::optional<std::string>& value) {
    // An empty optional compares unequal to both strings and so ends at "Maximize".
    if (value == "minimize")
        return "Minimize";
    if (value == "none")
        return "None";
    return "Maximize";
}

QString ZembWindowDragArea::doubleClickAction() {
    const auto& reader = desktopValueOverride();
    return actionForDesktopValue(
        reader ? reader() : zembDesktopSettingString("org.gnome.desktop.wm.preferences", "action-double-click-titlebar"));
}

void ZembWindowDragArea::setDesktopValueOverride(std::function<std::optional<std::string>()> reader) {
    desktopValueOverride() = std::move(reader);
}

void ZembWindowDragArea::performDoubleClick(QWidget* window) {
    const QString action = doubleClickAction();
    if (action == "Minimize") {
        window->showMinimized();
    } else if (action != "None") {
        ZembWindowButtons::zoom(window);
    }
}

void ZembWindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressedAt_ = event->position().toPoint();
    event->accept();
}

void ZembWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    // The move starts once the pointer has travelled, so the window system's grab does
    // not swallow the second click of a double-click.
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // The distance is the sum of both axes: with a drag distance of 10, a travel of (4, 5) still
    // waits and (6, 4) starts the move.
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared first, so one press starts at most one move, even if the release never arrives here.
    pressedAt_.reset();
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void ZembWindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void ZembWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    pressedAt_.reset();
    performDoubleClick(window());
    event->accept();
}
