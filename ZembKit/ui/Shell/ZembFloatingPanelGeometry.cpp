/*
 * Computes where a floating panel goes, with the pointer and screen list passed in as functions or
 * values. Placement works out a bottom-left corner first and converts it to Qt's top-left as the
 * last step.
 */
#include "ZembKit/ui/Shell/ZembFloatingPanelGeometry.hpp"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>
#include <algorithm>

ZembPointerAndScreens ZembPointerAndScreens::system() {
    // Both functions query Qt at each call, so moved pointers and changed screens are picked up.
    return {[] { return QPointF(QCursor::pos()); },
            [] {
                QScreen* main = QGuiApplication::primaryScreen();
                if (QWidget* active = QApplication::activeWindow(); active && active->screen())
                    main = active->screen();
                std::vector<ZembScreenArea> areas;
                for (QScreen* screen : QGuiApplication::screens())
                    areas.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry()), screen == main});
                return areas;
            }};
}

namespace ZembFloatingPanelGeometry {

QPointF topLeftFromBottomLeft(QPointF bottomLeft, qreal height) {
    return {bottomLeft.x(), bottomLeft.y() - height};
}

// The panel extends upwards from the anchor's bottom edge: an anchor at (100, 200) of 50 by 20 and
// a panel 180 high give (100, 40).
QPointF anchoredTopLeft(const QRectF& anchor, const QSizeF& size) {
    return topLeftFromBottomLeft(anchor.bottomLeft(), size.height());
}

std::optional<ZembScreenArea> screenUnderPointer(QPointF pointer, const std::vector<ZembScreenArea>& screens) {
    for (const ZembScreenArea& screen : screens) {
        // Tests the full frame, so a pointer over a dock still counts.
        if (screen.frame.contains(pointer))
            return screen;
    }
    for (const ZembScreenArea& screen : screens) {
        if (screen.isMain)
            return screen;
    }
    if (!screens.empty())
        return screens.front();
    return std::nullopt;
}

QPointF centredTopLeft(const QRectF& visibleFrame, const QSizeF& size) {
    // Height of the panel's bottom edge above the visible frame's bottom edge.
    const qreal raised = std::max(visibleFrame.height() / 2 - size.height() / 2 + centredLift, bottomMargin);
    const QPointF bottomLeft(visibleFrame.center().x() - size.width() / 2, visibleFrame.bottom() - raised);
    return topLeftFromBottomLeft(bottomLeft, size.height());
}

}  // namespace ZembFloatingPanelGeometry
