/*
 * Measures the window buttons and derives from them how far a header bar and a sidebar must keep
 * clear. Visible button rectangles are gathered in window coordinates, reduced to a right edge, a
 * centre and a bottom, and turned into clearances by calculate. Zero stands for "not measured"
 * throughout, so a null window or one without buttons ends up with the fallback values.
 */
#include "ZembKit/ui/Shell/ZembUnifiedTitlebarMetrics.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/Shell/ZembWindowButtons.hpp"

// A right edge of 78.4 with a gap of 14 gives 79 + 14 = 93. A bottom of 32.5 is passed on
// unrounded, but the sidebar clearance becomes 33 + 14 = 47. In full screen the measured values
// are ignored and both clearances equal fullscreenLeading.
ZembUnifiedTitlebarMetrics ZembUnifiedTitlebarMetrics::calculate(double trafficLightMaxX, double trafficLightCenterY,
                                                                 double trafficLightBottomY, bool isFullScreen,
                                                                 double fullscreenLeading, double gap,
                                                                 double sidebarVerticalGap) {
    if (isFullScreen)
        return {fullscreenLeading, 26, 0, fullscreenLeading, true};
    const double bottom = trafficLightBottomY > 0 ? trafficLightBottomY : 23;
    return {
        trafficLightMaxX > 0 ? std::ceil(trafficLightMaxX) + gap : fallbackLeadingClearance,
        trafficLightCenterY > 0 ? trafficLightCenterY : 26,
        bottom,
        std::ceil(bottom) + sidebarVerticalGap,
        false,
    };
}

ZembUnifiedTitlebarMetrics ZembUnifiedTitlebarMetrics::fromButtons(const std::vector<QRectF>& buttons,
                                                                   bool isFullScreen, double fullscreenLeading,
                                                                   double gap) {
    if (isFullScreen)
        return calculate(0, 0, 0, true, fullscreenLeading, gap, sidebarTrafficLightVerticalGap);
    double maxX = 0, centerY = 0, bottomY = 0;
    for (const QRectF& button : buttons) {
        // Written as a negated comparison, so a NaN size is skipped as well.
        if (!(button.width() > 0) || !(button.height() > 0))
            continue;
        maxX = std::max(maxX, button.right());
        centerY = button.center().y();
        bottomY = std::max(bottomY, button.bottom());
    }
    return calculate(maxX, centerY, bottomY, false, fullscreenLeading, gap, sidebarTrafficLightVerticalGap);
}

ZembUnifiedTitlebarMetrics zembMeasureTitlebarMetrics(const QWidget* window, double fullscreenLeading, double gap) {
    const bool fullScreen = window && (window->windowState() & Qt::WindowFullScreen);
    std::vector<QRectF> rects;
    if (window && !fullScreen) {
        if (const auto* buttons = window->findChild<const ZembWindowButtons*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (const QWidget* button : buttons->buttons()) {
                // isHidden is about the widget's own hidden state, not whether it is on screen, so
                // buttons can be measured before their window is shown. mapTo needs the window as
                // an ancestor, hence the parent check.
                if (!button || button->isHidden() || !button->parentWidget() || buttons->isHidden())
                    continue;
                rects.emplace_back(QRectF(QPointF(button->mapTo(window, QPoint(0, 0))), QSizeF(button->size())));
            }
        }
    }
    return ZembUnifiedTitlebarMetrics::fromButtons(rects, fullScreen, fullscreenLeading, gap);
}
