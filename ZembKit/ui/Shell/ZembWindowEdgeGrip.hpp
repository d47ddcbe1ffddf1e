#pragma once

#include <QWidget>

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
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    Qt::Edges edges_;
    QWidget* window_;
};
