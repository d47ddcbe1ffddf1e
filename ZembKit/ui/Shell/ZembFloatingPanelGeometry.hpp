#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <vector>

// One screen as the floating panels see it, in Qt's y-down screen coordinates.
struct ZembScreenArea {
    QRectF frame;
    QRectF visibleFrame;  // without panels and docks (QScreen::availableGeometry)
    bool isMain = false;  // the screen of the active window, else the primary one
};

// Where the pointer is and which screens there are; the system's by default, replaced
// by tests so placement and drag arithmetic run without a display.
struct ZembPointerAndScreens {
    std::function<QPointF()> pointer;
    std::function<std::vector<ZembScreenArea>()> screens;

    static ZembPointerAndScreens system();
};

// Panel placement. The rules are stated with bottom-left origins and y up; they are
// turned into Qt's top-left, y-down terms here and nowhere else.
namespace ZembFloatingPanelGeometry {

inline constexpr qreal centredLift = 40;  // the panel's centre sits this far above the screen's
inline constexpr qreal bottomMargin = 24;  // never closer than this to the visible bottom

// The top-left of a window of `height` whose bottom-left corner is at `bottomLeft`.
QPointF topLeftFromBottomLeft(QPointF bottomLeft, qreal height);
// The panel's bottom-left corner at the anchor's bottom-left corner.
QPointF anchoredTopLeft(const QRectF& anchor, const QSizeF& size);
// The first screen holding the pointer, else the main one, else the first; none at all
// gives nothing (the panel stays where it is).
std::optional<ZembScreenArea> screenUnderPointer(QPointF pointer, const std::vector<ZembScreenArea>& screens);
// Centred across, 40 above the visible centre, lifted to keep 24 below it.
QPointF centredTopLeft(const QRectF& visibleFrame, const QSizeF& size);

}  // namespace ZembFloatingPanelGeometry
