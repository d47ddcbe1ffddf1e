/*
 * Turns a window frameless with the kit's own buttons and grips, and wires a root widget to the
 * metrics of the window it sits in. The observer measures the window and writes into the store,
 * where the widgets below the root read. Both are direct children of the root, and finding the
 * observer there is what keeps a second call from building another pair.
 */
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"

#include <QWidget>

#include "ZembKit/ui/Shell/ZembTitlebarObserver.hpp"
#include "ZembKit/ui/Shell/ZembWindowButtons.hpp"
#include "ZembKit/ui/Shell/ZembWindowEdgeGrip.hpp"

void zembConfigureUnifiedTitlebar(QWidget* window, ZembUnifiedTitlebarMode mode) {
    if (!window)
        return;
    // Any widget inside the window may be passed; the work is done on its top-level window.
    window = window->window();
    if (!(window->windowFlags() & Qt::FramelessWindowHint)) {
        // Changing the flags of a shown window hides it; it comes back as it was.
        const bool wasVisible = window->isVisible();
        window->setWindowFlag(Qt::FramelessWindowHint, true);
        if (wasVisible)
            window->show();
    }
    if (!window->findChild<ZembWindowButtons*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* buttons = new ZembWindowButtons(window);
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        buttons->show();
    }
    ZembWindowEdgeGrip::install(window);

    const bool hasKitMarker =
        window->property(ZembUnifiedTitlebar::markerProperty).toString() == ZembUnifiedTitlebar::kitToolbarIdentifier;
    if (mode == ZembUnifiedTitlebarMode::unifiedHeader) {
        if (!hasKitMarker)
            window->setProperty(ZembUnifiedTitlebar::markerProperty, QString(ZembUnifiedTitlebar::kitToolbarIdentifier));
    } else if (hasKitMarker) {
        // Setting an invalid QVariant removes a dynamic property altogether.
        window->setProperty(ZembUnifiedTitlebar::markerProperty, QVariant());
    }
}

void zembUnifiedTitlebarWindow(QWidget* root, ZembUnifiedTitlebarMode mode, double fullscreenLeading,
                               double trafficLightGap) {
    if (!root)
        return;
    auto* observer = root->findChild<ZembTitlebarObserver*>(QString(), Qt::FindDirectChildrenOnly);
    auto* store = root->findChild<ZembTitlebarMetricsStore*>(QString(), Qt::FindDirectChildrenOnly);
    if (!observer) {
        store = new ZembTitlebarMetricsStore(root);
        observer = new ZembTitlebarObserver(root);
        observer->onMetricsChange = [store](const ZembUnifiedTitlebarMetrics& metrics) { store->setMetrics(metrics); };
        observer->followWindowOf(root);
    }
    // The settings go in before attach, which measures at once and reads them.
    observer->mode = mode;
    observer->fullscreenLeading = fullscreenLeading;
    observer->trafficLightGap = trafficLightGap;
    observer->attach(root->window());
}
