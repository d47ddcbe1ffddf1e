#pragma once

#include <QRectF>
#include <vector>

class QWidget;

// How a window's top runs: a header bar beside the window buttons, or a sidebar that runs
// the full height below them.
enum class ZembUnifiedTitlebarMode { unifiedHeader, fullHeightSidebar };

// Where a window's buttons sit, as the header bar and the sidebar need it. Lengths in
// points from the window's top-left corner, y down.
struct ZembUnifiedTitlebarMetrics {
    double leadingClearance = 93;
    double trafficLightCenterY = 26;
    double trafficLightBottomY = 33;
    double sidebarTopClearance = 37;
    bool isFullScreen = false;

    static constexpr double standardHeight = 52;
    static constexpr double fallbackLeadingClearance = 93;
    static constexpr double fullscreenLeadingMargin = 16;
    static constexpr double trafficLightGap = 14;
    static constexpr double sidebarTrafficLightVerticalGap = 14;

    // What a view reads before any window has been measured (the default members above).
    static ZembUnifiedTitlebarMetrics initial() { return {}; }

    // The rule applied to measured values: a value not greater than 0 was not measured
    // and takes its fallback (93, 26, 23).
    static ZembUnifiedTitlebarMetrics calculate(double trafficLightMaxX, double trafficLightCenterY,
                                                double trafficLightBottomY, bool isFullScreen,
                                                double fullscreenLeading, double gap, double sidebarVerticalGap);

    // The rule applied to button rectangles in window coordinates, in the order close,
    // minimise, zoom; empty rectangles are skipped and the last one kept sets the centre.
    static ZembUnifiedTitlebarMetrics fromButtons(const std::vector<QRectF>& buttons, bool isFullScreen,
                                                  double fullscreenLeading, double gap);

    bool operator==(const ZembUnifiedTitlebarMetrics&) const = default;
};

// Measures the kit's window buttons of a top-level window now: those that exist, are not
// hidden and have a parent, mapped into the window.
ZembUnifiedTitlebarMetrics zembMeasureTitlebarMetrics(const QWidget* window, double fullscreenLeading,
                                                      double gap);
