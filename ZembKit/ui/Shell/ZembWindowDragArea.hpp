#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// The empty parts of a header bar: dragging moves the window through the window system,
// and a double-click does what the desktop's title-bar setting asks.
class ZembWindowDragArea : public QWidget {
    Q_OBJECT

public:
    explicit ZembWindowDragArea(QWidget* parent = nullptr);

    // The double-click setting as "Maximize", "Minimize" or "None": GNOME's
    // action-double-click-titlebar ('minimize', 'none', anything else zooms), "Maximize"
    // when the desktop has no such setting.
    static QString doubleClickAction();
    static QString actionForDesktopValue(const std::optional<std::string>& value);
    // Tests replace the desktop's value; an empty function restores it.
    static void setDesktopValueOverride(std::function<std::optional<std::string>()> reader);

    // What a double-click does to the window.
    static void performDoubleClick(QWidget* window);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> pressedAt_;
};
