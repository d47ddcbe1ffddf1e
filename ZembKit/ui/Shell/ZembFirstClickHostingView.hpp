#pragma once

#include <QWidget>

// Hosts one content widget, filling it. Its first click acts even while its window is
// inactive (Qt delivers it so already), and it never moves its window: a press on it
// inside a ZembDraggableFloatingPanel still drags that panel by its background rules.
class ZembFirstClickHostingView : public QWidget {
    Q_OBJECT

public:
    explicit ZembFirstClickHostingView(QWidget* rootView, QWidget* parent = nullptr);

    QWidget* rootView() const { return rootView_; }

private:
    QWidget* rootView_;
};
