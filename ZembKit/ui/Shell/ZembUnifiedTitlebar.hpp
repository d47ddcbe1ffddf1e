#pragma once

#include "ZembKit/ui/Shell/ZembUnifiedTitlebarMetrics.hpp"

class QWidget;

// The suite's frameless window look: the content runs to the window's top, the kit's own
// close, minimise and zoom buttons float at its top-left corner, a header bar starts just
// right of them, and thin grips along the edges resize the window.
namespace ZembUnifiedTitlebar {

// The window property that marks a window configured for a header bar, and its value.
inline constexpr char markerProperty[] = "zembUnifiedToolbar";
inline constexpr char kitToolbarIdentifier[] = "ruv.idazezodu.unifiedTitlebar";

}  // namespace ZembUnifiedTitlebar

// Makes a top-level widget frameless with the kit's window buttons and edge grips, once.
// unifiedHeader sets the marker (replacing another value); fullHeightSidebar removes the
// kit's marker and leaves any other value alone. A second call changes nothing further.
void zembConfigureUnifiedTitlebar(QWidget* window, ZembUnifiedTitlebarMode mode);

// Applied once to the root content of a window: configures the window the root sits in,
// keeps its metrics current and publishes them to the header bars and sidebars below the
// root (ZembTitlebarMetricsStore). Calling it again updates the settings.
void zembUnifiedTitlebarWindow(QWidget* root, ZembUnifiedTitlebarMode mode = ZembUnifiedTitlebarMode::unifiedHeader,
                               double fullscreenLeading = ZembUnifiedTitlebarMetrics::fullscreenLeadingMargin,
                               double trafficLightGap = ZembUnifiedTitlebarMetrics::trafficLightGap);
