#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>

#include "ZembKit/ui/Shell/ZembDraggableFloatingPanel.hpp"

// An area the user can tear something off from: dragged from here, it reports when the
// pointer leaves its window (true) or comes back (false), counting only once 8 px from
// the press, and where it was released outside (screen coordinates, y down).
class ZembTearOffDragRegion : public QWidget, public ZembCustomDragTrackingView {
    Q_OBJECT

public:
    ZembTearOffDragRegion(std::function<void(bool)> onTearOffStateChanged, std::function<void(QPointF)> onTearOffDropped,
                          QWidget* parent = nullptr);
    ~ZembTearOffDragRegion() override;

    static constexpr qreal startDistance = 8;
    static constexpr qreal windowSlack = 4;  // the window counts as this much larger

    // The latest callbacks are the ones called.
    void setOnTearOffStateChanged(std::function<void(bool)> callback) { onTearOffStateChanged_ = std::move(callback); }
    void setOnTearOffDropped(std::function<void(QPointF)> callback) { onTearOffDropped_ = std::move(callback); }
    void setScreenMouseLocationProvider(std::function<QPointF()> provider);

    bool isTracking() const { return isTracking_; }
    bool isOutsideHost() const { return isOutsideHost_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void cleanup();

    std::function<void(bool)> onTearOffStateChanged_;
    std::function<void(QPointF)> onTearOffDropped_;
    std::function<QPointF()> screenMouseLocationProvider_;
    bool isTracking_ = false;
    bool isOutsideHost_ = false;
    QPointF startScreenPoint_;
    bool pushedCursor_ = false;
};
