#pragma once

#include <QColor>
#include <QWidget>

#include "ZembKit/ui/Shell/ZembUnifiedTitlebarMetrics.hpp"

class ZembWindowDragArea;

// A window's header row turned into its header bar: it starts right of the window
// buttons (the leading clearance of the nearest titlebar metrics, 93 where none are
// published), fills its colour, and lets its empty parts drag the window. The row's own
// controls keep their clicks.
class ZembUnifiedHeaderBar : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `row`.
    ZembUnifiedHeaderBar(QWidget* row, QColor backgroundColor,
                         double minHeight = ZembUnifiedTitlebarMetrics::standardHeight, double trailingPadding = 14,
                         double verticalPadding = 8, QWidget* parent = nullptr);

    QWidget* row() const { return row_; }
    ZembWindowDragArea* dragArea() const { return dragArea_; }
    QColor backgroundColor() const { return backgroundColor_; }
    double leadingClearance() const { return leadingClearance_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    // Clicks on empty parts of the row (ignored by the row) reach the bar; the drag area
    // takes them.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void forwardToDragArea(QMouseEvent* event);
    void applyMetrics(const ZembUnifiedTitlebarMetrics& metrics);

    QWidget* row_;
    ZembWindowDragArea* dragArea_;
    QColor backgroundColor_;
    double trailingPadding_;
    double verticalPadding_;
    double leadingClearance_ = ZembUnifiedTitlebarMetrics::fallbackLeadingClearance;
};

// Pads a full-height sidebar's top by the window's sidebar clearance plus `extraTop`.
class ZembSidebarTitlebarClearance : public QObject {
    Q_OBJECT

public:
    ZembSidebarTitlebarClearance(QWidget* sidebar, double extraTop = 0);

    double topPadding() const { return topPadding_; }

private:
    double topPadding_ = 0;
};
