#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

class QWindow;

// A marker: a widget that tracks mouse drags itself; a press inside it never starts a
// panel drag.
class ZembCustomDragTrackingView {
public:
    virtual ~ZembCustomDragTrackingView() = default;
};

// A floating window that moves when the user drags its background. A press becomes a
// drag once the pointer is 4 px away; text fields, text views, sliders, scroll bars and
// ZembCustomDragTrackingView widgets keep their presses. Positions are Qt's y-down
// screen coordinates; the reported origin is the window's top-left. Main thread only.
class ZembDraggableFloatingPanel : public QWidget {
    Q_OBJECT

public:
    explicit ZembDraggableFloatingPanel(QWidget* parent = nullptr,
                                        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint |
                                                                Qt::WindowStaysOnTopHint);
    ~ZembDraggableFloatingPanel() override;

    static constexpr qreal dragThreshold = 4;

    void setOnEscapePressed(std::function<void()> callback) { onEscapePressed_ = std::move(callback); }
    void setOnDragBegan(std::function<void(QRectF)> callback) { onDragBegan_ = std::move(callback); }
    void setOnDragMoved(std::function<void(QRectF)> callback) { onDragMoved_ = std::move(callback); }
    void setOnDragEnded(std::function<void(QPointF)> callback) { onDragEnded_ = std::move(callback); }
    void setOnDragCancelled(std::function<void()> callback) { onDragCancelled_ = std::move(callback); }
    // Where the pointer is on screen; QCursor::pos() by default.
    void setScreenMouseLocationProvider(std::function<QPointF()> provider);

    bool isTrackingPotentialDrag() const { return trackingPotentialDrag_; }
    bool isDragging() const { return didStartDragging_; }

    // Escape: ends a drag (reporting it cancelled), then onEscapePressed.
    void cancelOperation();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void watchWindow();
    bool leftButtonPressed(QPointF windowPosition);
    bool leftButtonDragged();
    bool leftButtonReleased(QWindow* window, QEvent* event);
    void moveTo(QPointF origin);
    void resetDragState(bool notifyCancelled);
    static bool isInteractiveControlThatTracksDrag(QWidget* widget);
    void pushClosedHand();
    void popClosedHand();

    std::function<void()> onEscapePressed_;
    std::function<void(QRectF)> onDragBegan_;
    std::function<void(QRectF)> onDragMoved_;
    std::function<void(QPointF)> onDragEnded_;
    std::function<void()> onDragCancelled_;
    std::function<QPointF()> screenMouseLocationProvider_;
    bool trackingPotentialDrag_ = false;
    bool didStartDragging_ = false;
    bool pushedClosedHandCursor_ = false;
    QPointF dragStartScreenPoint_;
    QPointF dragStartWindowOrigin_;
    QPointF origin_;
    QPointer<QWindow> watchedWindow_;
};
