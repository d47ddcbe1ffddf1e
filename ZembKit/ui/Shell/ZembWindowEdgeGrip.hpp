#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

// A thin strip along one edge or corner of a frameless window that resizes it through
// the window system. install() puts eight of them round a window once; they follow its
// size and step aside while it is maximised or in full screen.
class ZembWindowEdgeGrip : public QWidget {
    Q_OBJECT

public:
    ZembWindowEdgeGrip(Qt::Edges edges, QWidget* window);

    Qt::Edges edges() const { return edges_; }

    // Idempotent: a window that already has its grips keeps them.
    static void install(QWidget* window);

    static constexpr int thickness = 5;

protected:
    // The resize starts once the pointer has travelled with the button held, never on the
    // press alone: a window manager handed a resize after the button came up again (a
    // quick click) keeps resizing with the pointer until the next click.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks the window system to resize the window from this grip's edges.
    virtual bool startResize();

private:
    void follow();

    Qt::Edges edges_;
    QWidget* window_;
    std::optional<QPoint> pressedAt_;
};
